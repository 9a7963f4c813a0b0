// Test support for the engine: a device that records every call as a line of
// text, canonical text forms of tone systems and patterns, a fixture that
// resets the global state and captures the action log, and builders for
// hand-made run-time records.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "engine/echo.h"
#include "engine/execute.h"
#include "engine/runtime.h"
#include "engine/tabgen.h"
#include "engine/tables_dump.h"
#include "guido/frac.h"

namespace kvar {
namespace testing_util {

inline std::string halbtoene(int32_t v) { return halbtoene_text(v); }
using kvar::tsys_text;

// The pattern entries below the width of the instrument's tone system.
inline std::string pattern_text(int instr) {
  std::string s;
  for (int i = 0; i < aktuelles_tonsystem[instr]->breite; ++i)
    s += (i ? " " : "") + std::to_string(pattern[instr].tonigkeit[i]);
  return s;
}

class RecordingDevice : public OutDevice {
 public:
  std::vector<std::string> calls;

  void Open() override { calls.push_back("Open"); }
  void Close() override { calls.push_back("Close"); }
  void NoteOn(int16_t instr, const TSYS* tonsys, int16_t taste, int16_t velo) override {
    calls.push_back("NoteOn " + std::to_string(instr) + " key " + std::to_string(taste) + " at " +
                    halbtoene(tonhoehe_der_taste(*tonsys, taste)) + " velo " + std::to_string(velo));
  }
  void NoteOff(int16_t instr, int16_t taste, int16_t velo) override {
    calls.push_back("NoteOff " + std::to_string(instr) + " key " + std::to_string(taste) + " velo " +
                    std::to_string(velo));
  }
  void NotesCorrect(int16_t instr, const TSYS* tonsys) override {
    calls.push_back("NotesCorrect " + std::to_string(instr) + " " + tsys_text(*tonsys));
  }
  void Gis(GisToken*, char turn) override { calls.push_back("Gis " + std::to_string(int(turn))); }
  void AddTime(frac time) override {
    std::ostringstream o;
    o << "AddTime " << time;
    calls.push_back(o.str());
  }

  std::string take() {
    std::string s;
    for (const std::string& c : calls) s += c + "\n";
    calls.clear();
    return s;
  }
};

// A 12-tone equal-tempered system at anchor 60 whose tone p is 60 + p semitones.
inline TSYS gleichstufig12() {
  TSYS t{};
  t.anker = 60;
  t.breite = 12;
  t.periode = 12 * EINHEITEN_PRO_HALBTON;
  for (int p = 0; p < 12; ++p) t.ton[p] = (60 + p) * EINHEITEN_PRO_HALBTON;
  return t;
}

// Resets the engine, installs a recording device in every slot and captures
// the action log. Hand-made records are kept in deques so their addresses stay.
class EngineFixture : public ::testing::Test {
 protected:
  RecordingDevice device;
  std::ostringstream log;
  std::ostream* saved_echo = nullptr;

  std::deque<do_aktion> aktionen;
  std::deque<TSYS> systeme;
  std::deque<PTRN> muster;
  std::deque<case_element> faelle;
  std::deque<ton_einstell> einstellungen;
  std::deque<harmonie_ereignis> harmonien;
  std::deque<keyboard_ereignis> tasten;
  std::deque<midi_ereignis> midis;
  std::deque<std::vector<int16_t>> bytefolgen;
  std::deque<std::vector<int16_t>> wertfelder;
  // Local trigger list heads of two hand-made logics.
  harmonie_ereignis* lokal_harmonie[2] = {};
  keyboard_ereignis* lokal_keyboard[2] = {};
  midi_ereignis* lokal_midi[2] = {};

  void SetUp() override {
    saved_echo = Echo;
    Echo = &log;
    for (int i = 0; i < ANZAHL_INSTRUMENTE; ++i) {
      OutDevices[i] = &device;
      first_harmonie[i] = nullptr;
      first_keyboard[i] = nullptr;
      first_midi[i] = nullptr;
      last_global_harmonie[i] = &first_harmonie[i];
      last_global_keyboard[i] = &first_keyboard[i];
      last_global_midi[i] = &first_midi[i];
      laufzeit_abstand[i] = 0;
      laufzeit_zentrum[i] = 0;
    }
    aktuelles_keyboard_instrument = 0;
    aktuelles_midi_instrument = 0;
    global_reset();
    aktionen_init();
  }

  void TearDown() override {
    global_reset();
    tabellen_vergessen();
    for (int i = 0; i < ANZAHL_INSTRUMENTE; ++i) {
      OutDevices[i] = nullptr;
      laufzeit_abstand[i] = 0;
      laufzeit_zentrum[i] = 0;
    }
    Echo = saved_echo;
  }

  std::string take_log() {
    std::string s = log.str();
    log.str("");
    return s;
  }

  // Value arrays: a constant for all instruments.
  int16_t* konstante(int v) {
    wertfelder.emplace_back(ANZAHL_INSTRUMENTE, static_cast<int16_t>(v));
    return wertfelder.back().data();
  }

  do_aktion* neu(const char* name, aufruf_typ typ) {
    aktionen.emplace_back();
    do_aktion* a = &aktionen.back();
    *a = do_aktion{};
    a->name = name;
    a->aufruf_typ = typ;
    return a;
  }
  do_aktion* tonsystem_aktion(const char* name, const TSYS& t) {
    systeme.push_back(t);
    do_aktion* a = neu(name, aufruf_tonsystem);
    a->u.aufruf_tonsystem.tonsystem = &systeme.back();
    return a;
  }
  do_aktion* wert_aktion(const char* name, aufruf_typ typ, int16_t* wert, char zeichen = 0) {
    do_aktion* a = neu(name, typ);
    switch (typ) {
      case aufruf_umst_taste_abs: a->u.aufruf_umst_taste_abs.wert = wert; break;
      case aufruf_umst_breite_abs: a->u.aufruf_umst_breite_abs.wert = wert; break;
      case aufruf_umst_taste_rel:
        a->u.aufruf_umst_taste_rel.wert = wert;
        a->u.aufruf_umst_taste_rel.rechenzeichen = zeichen;
        break;
      case aufruf_umst_breite_rel:
        a->u.aufruf_umst_breite_rel.wert = wert;
        a->u.aufruf_umst_breite_rel.rechenzeichen = zeichen;
        break;
      default: ADD_FAILURE() << "no value action"; break;
    }
    return a;
  }
  do_aktion* periode_aktion(const char* name, aufruf_typ typ, int32_t faktor) {
    do_aktion* a = neu(name, typ);
    if (typ == aufruf_umst_wiederholung_abs) a->u.aufruf_umst_wiederholung_abs.faktor = faktor;
    else a->u.aufruf_umst_wiederholung_rel.faktor = faktor;
    return a;
  }
  // Tone settings: {typ, wert} pairs.
  do_aktion* toene_aktion(const char* name, std::initializer_list<std::pair<ton_einstell_typ, int32_t>> liste) {
    ton_einstell* erstes = nullptr;
    ton_einstell** ende = &erstes;
    for (auto [typ, wert] : liste) {
      einstellungen.emplace_back();
      ton_einstell* e = &einstellungen.back();
      *e = ton_einstell{};
      e->ton_einstell_typ = typ;
      if (typ == einstell_absolut) e->u.einstell_absolut.wert = wert;
      if (typ == einstell_relativ) e->u.einstell_relativ.wert = wert;
      *ende = e;
      ende = &e->next;
    }
    do_aktion* a = neu(name, aufruf_umst_toene_veraendert);
    a->u.aufruf_umst_toene_veraendert.tonliste = erstes;
    return a;
  }
  struct Fall {
    int wert;
    bool is_default;
    do_aktion* aktion;
  };
  do_aktion* case_aktion(const char* name, int16_t* wert, std::initializer_list<Fall> liste) {
    case_element* erstes = nullptr;
    case_element** ende = &erstes;
    for (const Fall& f : liste) {
      faelle.emplace_back();
      case_element* e = &faelle.back();
      *e = case_element{static_cast<int16_t>(f.wert), f.is_default ? char(1) : char(0), f.aktion, nullptr};
      *ende = e;
      ende = &e->next;
    }
    do_aktion* a = neu(name, aufruf_umst_umst_case);
    a->u.aufruf_umst_umst_case.wert = wert;
    a->u.aufruf_umst_umst_case.umst_case = erstes;
    return a;
  }
  // Activation of hand-made logic number k (0 or 1).
  do_aktion* logik_aktion(const char* name, int k, do_aktion* einstimmung) {
    do_aktion* a = neu(name, aufruf_logik);
    a->u.aufruf_logik.einstimmung = einstimmung;
    a->u.aufruf_logik.lokal_harmonie = &lokal_harmonie[k];
    a->u.aufruf_logik.lokal_keyboard = &lokal_keyboard[k];
    a->u.aufruf_logik.lokal_midi = &lokal_midi[k];
    return a;
  }
  // Chains actions into one list.
  do_aktion* liste(std::initializer_list<do_aktion*> l) {
    do_aktion* erstes = nullptr;
    do_aktion* letztes = nullptr;
    for (do_aktion* a : l) {
      if (letztes) letztes->next = a;
      else erstes = a;
      letztes = a;
    }
    return erstes;
  }

  // A comparison pattern from a text of 72 or fewer digits 0/1/2; missing
  // entries are 1 ("no key may sound there").
  PTRN* vergleich(const std::string& s) {
    muster.emplace_back();
    PTRN* p = &muster.back();
    for (int i = 0; i < MAX_BREITE; ++i) p->tonigkeit[i] = i < int(s.size()) ? s[i] - '0' : 1;
    return p;
  }

  harmonie_ereignis* harmonie(harmonie_ereignis** ende, const char* name, char form, PTRN* p, int vor, int nach,
                              do_aktion* aktion, bool global = false) {
    harmonien.emplace_back();
    harmonie_ereignis* e = &harmonien.back();
    *e = harmonie_ereignis{};
    e->pattern = p;
    e->ist_harmonieform = form;
    e->vortaste = static_cast<int16_t>(vor);
    e->nachtaste = static_cast<int16_t>(nach);
    e->name = name;
    e->aktion = aktion;
    // Any non-null marker stands for "a logic's own trigger".
    e->the_logik_to_expand = global ? reinterpret_cast<logik*>(this) : nullptr;
    while (*ende) ende = &(*ende)->next;
    *ende = e;
    return e;
  }
  keyboard_ereignis* taste(keyboard_ereignis** ende, const char* name, char t, do_aktion* aktion, bool global) {
    tasten.emplace_back();
    keyboard_ereignis* e = &tasten.back();
    *e = keyboard_ereignis{t, name, aktion, global ? reinterpret_cast<logik*>(this) : nullptr, nullptr};
    while (*ende) ende = &(*ende)->next;
    *ende = e;
    return e;
  }
  midi_ereignis* midi(midi_ereignis** ende, const char* name, std::initializer_list<int16_t> bytes,
                      do_aktion* aktion) {
    bytefolgen.emplace_back(bytes);
    bytefolgen.back().push_back(-1);
    midis.emplace_back();
    midi_ereignis* e = &midis.back();
    *e = midi_ereignis{bytefolgen.back().data(), bytefolgen.back().data(), name, aktion, nullptr, nullptr};
    while (*ende) ende = &(*ende)->next;
    *ende = e;
    return e;
  }
  // Makes the global triggers of instrument i end here: the local triggers of
  // an activated logic are hung behind them.
  void globale_enden(int i) {
    harmonie_ereignis** h = &first_harmonie[i];
    while (*h) h = &(*h)->next;
    last_global_harmonie[i] = h;
    keyboard_ereignis** k = &first_keyboard[i];
    while (*k) k = &(*k)->next;
    last_global_keyboard[i] = k;
    midi_ereignis** m = &first_midi[i];
    while (*m) m = &(*m)->next;
    last_global_midi[i] = m;
  }
};

}  // namespace testing_util
}  // namespace kvar
