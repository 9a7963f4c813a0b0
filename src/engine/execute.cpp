// Action execution.
//
// execute_aktion walks a run-time action list for one instrument. Tone-system
// actions work on the instrument's current TSYS in place, except re-anchoring,
// which builds the new system in the spare pool entry and swaps it in, so the
// old one can be read while the new one is written. Logic activation runs the
// logic's initial tuning and then hangs the logic's local trigger lists into
// the link slot after the instrument's global triggers, which replaces the
// previously active logic's triggers. After the list the device re-pitches the
// notes that sound on the instrument. Each action logged is also told to the
// instrument's device (ActionLogged), for devices that show the actions.
//
// Arithmetic on pitch values wraps in 32 bits like the fixed-point scale is
// defined; widths and anchors are computed in int so that no 16-bit product or
// sum wraps into a valid-looking value before it is range-checked.
#include "engine/execute.h"

#include <charconv>
#include <cstring>
#include <string>

#include "engine/echo.h"
#include "engine/out_midi.h"

namespace kvar {

int aktionen_ausgabezeile = 0;

namespace {

int32_t addiere(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t subtrahiere(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

void notes_correct(int instrument) {
  OutDevice* device = OutDevices[instrument];
  if (device != nullptr) device->NotesCorrect(static_cast<int16_t>(instrument), aktuelles_tonsystem[instrument]);
}

// The log entry of an action, "\n  Action: #<instrument + 1> : <name>",
// written at once. An adaptive tuning logs an action at nearly every chord of
// a score, so the entry is put together in one buffer that keeps its
// storage, from pieces of known length.
void log_aktion(int instrument, const char* name) {
  static const char kopf[] = "\n  Action: #";
  static const char trenner[] = " : ";
  static std::string entry;
  char number[16];
  std::to_chars_result r = std::to_chars(number, number + sizeof number, instrument + 1);
  const size_t ziffern = static_cast<size_t>(r.ptr - number);
  const size_t name_laenge = name ? std::strlen(name) : 0;
  const size_t laenge = (sizeof kopf - 1) + ziffern + (sizeof trenner - 1) + name_laenge;
  if (entry.size() < laenge) entry.resize(laenge);
  char* p = &entry[0];
  std::memcpy(p, kopf, sizeof kopf - 1);
  p += sizeof kopf - 1;
  std::memcpy(p, number, ziffern);
  p += ziffern;
  std::memcpy(p, trenner, sizeof trenner - 1);
  p += sizeof trenner - 1;
  if (name_laenge) std::memcpy(p, name, name_laenge);
  Echo->write(entry.data(), static_cast<std::streamsize>(laenge));
  ++aktionen_ausgabezeile;
  if (OutDevice* device = OutDevices[instrument]) device->ActionLogged(static_cast<int16_t>(instrument), name);
}

void toene_veraendern(TSYS& t, const ton_einstell* e) {
  // A list never reaches beyond the 72 tones (the compiler refuses longer
  // ones); the bound keeps that true for hand-built lists too.
  for (int i = 0; e != nullptr && i < MAX_BREITE; e = e->next, ++i) {
    switch (e->ton_einstell_typ) {
      case einstell_stumm: t.ton[i] = 0; break;
      case einstell_gleich: break;
      case einstell_absolut: t.ton[i] = e->u.einstell_absolut.wert; break;
      case einstell_relativ: t.ton[i] = addiere(t.ton[i], e->u.einstell_relativ.wert); break;
    }
  }
}

}  // namespace

void global_reset() {
  for (TSYS& t : tonsystem_memory) t = tonsystem_init;
  for (int i = 0; i < ANZAHL_INSTRUMENTE; ++i) {
    if (last_global_harmonie[i] != nullptr) *last_global_harmonie[i] = nullptr;
    if (last_global_keyboard[i] != nullptr) *last_global_keyboard[i] = nullptr;
    if (last_global_midi[i] != nullptr) *last_global_midi[i] = nullptr;
    liegende_tasten_max[i] = 0;
    for (int16_t& n : pattern[i].tonigkeit) n = 0;
  }
}

void update_pattern(int instr) {
  const TSYS& t = *aktuelles_tonsystem[instr];
  PTRN& p = pattern[instr];
  for (int i = 0; i < t.breite; ++i) p.tonigkeit[i] = 0;
  for (int i = 0; i < liegende_tasten_max[instr]; ++i)
    ++p.tonigkeit[lage_der_taste(t, liegende_tasten[instr][i]).position];
}

// Re-anchoring keeps the intervals of the tones relative to each other and
// moves them by one shift: every sounding tone i becomes ton[i] + shift,
// silent tones stay silent. The shift is what makes a reference key keep its
// pitch: normally key neu, which takes the pitch it had before (shift =
// pitch(neu) - ton[0]). When tone 0 or key neu is silent there is no such
// reference at position 0, so the first position j at which both tone j and
// key neu + j sound serves instead: key neu + j keeps its pitch. In a system
// where every tone sounds this is the same shift. When no position offers a
// reference, the tones keep their pitch values (shift 0) and only move to the
// new anchor.
void change_anker(int instr, int neu) {
  TSYS& t = *aktuelles_tonsystem[instr];
  const int b = t.breite;

  int z = laufzeit_zentrum[instr] - (neu - t.anker);
  z %= b;
  if (z < 0) z += b;
  laufzeit_zentrum[instr] = static_cast<int16_t>(z);

  if (neu < 36) neu += ((36 - neu + b - 1) / b) * b;
  if (neu > 96) neu -= ((neu - 96 + b - 1) / b) * b;

  int32_t shift = 0;
  for (int j = 0; j < b; ++j) {
    int32_t v = tonhoehe_der_taste(t, neu + j);
    if (t.ton[j] != 0 && v != 0) {
      shift = subtrahiere(v, t.ton[j]);
      break;
    }
  }

  TSYS& s = *freies_tonsystem;
  for (int i = 0; i < b; ++i) s.ton[i] = t.ton[i] == 0 ? 0 : addiere(t.ton[i], shift);
  s.anker = static_cast<int16_t>(neu);
  s.breite = static_cast<int16_t>(b);
  s.periode = t.periode;
  aktuelles_tonsystem[instr] = &s;
  freies_tonsystem = &t;
}

// The new period is the distance, in the old system, from key anker + j to
// key anker + j + neu: for j = 0 from tone 0 to the old tone neu. When one of
// the two keys is silent, the first j (below neu) at which both sound is
// used; in a system where every tone sounds every j gives the same distance.
// When no pair sounds, the period stays as it was.
void change_breite(int instr, int neu) {
  if (neu < 1 || neu > MAX_BREITE - 1) return;
  TSYS& t = *aktuelles_tonsystem[instr];
  const int b = t.breite;

  if (neu > b)
    for (int i = b; i < neu; ++i) t.ton[i] = tonhoehe_der_taste(t, t.anker + i);

  for (int j = 0; j < neu; ++j) {
    int32_t p0 = tonhoehe_der_taste(t, t.anker + j);
    int32_t p1 = tonhoehe_der_taste(t, t.anker + j + neu);
    if (p0 != 0 && p1 != 0) {
      t.periode = subtrahiere(p1, p0);
      break;
    }
  }
  t.breite = static_cast<int16_t>(neu);
}

void execute_aktion(int instrument, const do_aktion* aktion) {
  if (!ist_instrument(instrument)) return;
  for (; aktion != nullptr; aktion = aktion->next) {
    log_aktion(instrument, aktion->name);
    TSYS& t = *aktuelles_tonsystem[instrument];
    switch (aktion->aufruf_typ) {
      case aufruf_logik: {
        const auto& a = aktion->u.aufruf_logik;
        execute_aktion(instrument, a.einstimmung);
        if (last_global_keyboard[instrument] && a.lokal_keyboard)
          *last_global_keyboard[instrument] = *a.lokal_keyboard;
        if (last_global_harmonie[instrument] && a.lokal_harmonie)
          *last_global_harmonie[instrument] = *a.lokal_harmonie;
        if (last_global_midi[instrument] && a.lokal_midi)
          *last_global_midi[instrument] = *a.lokal_midi;
        break;
      }
      case aufruf_tonsystem:
        t = *aktion->u.aufruf_tonsystem.tonsystem;
        update_pattern(instrument);
        break;
      case aufruf_umst_taste_abs:
        change_anker(instrument, aktion->u.aufruf_umst_taste_abs.wert[instrument]);
        update_pattern(instrument);
        break;
      case aufruf_umst_breite_abs:
        change_breite(instrument, aktion->u.aufruf_umst_breite_abs.wert[instrument]);
        update_pattern(instrument);
        break;
      case aufruf_umst_wiederholung_abs:
        t.periode = aktion->u.aufruf_umst_wiederholung_abs.faktor;
        break;
      case aufruf_umst_wiederholung_rel:
        t.periode = addiere(t.periode, aktion->u.aufruf_umst_wiederholung_rel.faktor);
        break;
      case aufruf_umst_taste_rel: {
        const auto& a = aktion->u.aufruf_umst_taste_rel;
        int w = a.wert[instrument];
        int neu = t.anker;
        if (a.rechenzeichen == '+') neu = t.anker + w;
        else if (a.rechenzeichen == '-') neu = t.anker - w;
        change_anker(instrument, neu);
        update_pattern(instrument);
        break;
      }
      case aufruf_umst_breite_rel: {
        const auto& a = aktion->u.aufruf_umst_breite_rel;
        int w = a.wert[instrument];
        int neu = t.breite;
        switch (a.rechenzeichen) {
          case '*': neu = t.breite * w; break;
          case '+': neu = t.breite + w; break;
          case '-': neu = t.breite - w; break;
          case '/': if (w != 0) neu = t.breite / w; break;  // by 0: the width stays
          default: break;
        }
        change_breite(instrument, neu);
        update_pattern(instrument);
        break;
      }
      case aufruf_umst_toene_veraendert:
        toene_veraendern(t, aktion->u.aufruf_umst_toene_veraendert.tonliste);
        break;
      case aufruf_umst_umst_bund:
        break;
      case aufruf_umst_umst_case: {
        const auto& a = aktion->u.aufruf_umst_umst_case;
        int c = a.wert[instrument];
        for (const case_element* e = a.umst_case; e != nullptr; e = e->next) {
          if (e->case_wert == c || e->is_default) {
            execute_aktion(instrument, e->case_aktion);
            return;
          }
        }
        break;
      }
      case aufruf_midi_out:
        // The bytes go to the MIDI file, when one is written, at the time
        // the action runs.
        midi_out_senden(aktion->u.aufruf_midi_out.out_liste);
        break;
    }
  }
  notes_correct(instrument);
}

void aktionen_init() { aktionen_ausgabezeile = 0; }

void aktionen_message(const std::string& Meldung) {
  // One write for the whole entry: the stream's checks run once, not for
  // every piece.
  static std::string entry;
  entry.assign("\n  Action: ");
  entry.append(Meldung);
  Echo->write(entry.data(), static_cast<std::streamsize>(entry.size()));
  ++aktionen_ausgabezeile;
}

}  // namespace kvar
