// Test support for the engine: a listener that records every report as a
// line of text (the action log apart, in the run's format), canonical text
// forms of tone systems and patterns, a fixture that owns hand-made tables
// and an engine playing them, and builders for hand-made run-time records.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/retuning_tables.h"
#include "compiler/testing/tables_dump.h"
#include "engine/action_log.h"
#include "engine/engine.h"

namespace kvar {
namespace testing_util {

inline std::string halbtoene(int32_t v) { return semitones_text(v); }
using kvar::tone_system_text;

// The pattern entries below the width of the instrument's tone system.
inline std::string pattern_text(const Engine& engine, int instr) {
  std::string s;
  const Engine::Instrument& in = engine.instrument(instr);
  for (int i = 0; i < in.tone_system->width; ++i)
    s += (i ? " " : "") + std::to_string(in.pattern.count[i]);
  return s;
}

// Records the note reports as lines; the action log goes to log as the run
// prints it.
class RecordingDevice : public EngineListener {
 public:
  std::vector<std::string> calls;
  explicit RecordingDevice(std::ostream& log) : action_log(log) {}

  void note_on(int16_t instr, const ToneSystem* tonsys, int16_t key, int16_t velo) override {
    calls.push_back("NoteOn " + std::to_string(instr) + " key " + std::to_string(key) + " at " +
                    halbtoene(pitch_of_key(*tonsys, key)) + " velo " + std::to_string(velo));
  }
  void note_off(int16_t instr, int16_t key, int16_t velo) override {
    calls.push_back("NoteOff " + std::to_string(instr) + " key " + std::to_string(key) + " velo " +
                    std::to_string(velo));
  }
  void notes_correct(int16_t instr, const ToneSystem* tonsys) override {
    calls.push_back("NotesCorrect " + std::to_string(instr) + " " + tone_system_text(*tonsys));
  }
  void action_run(int instr, const char* name) override { action_log.write(instr, name); }

  std::string take() {
    std::string s;
    for (const std::string& c : calls) s += c + "\n";
    calls.clear();
    return s;
  }

 private:
  ActionLog action_log;
};

// A 12-tone equal-tempered system at anchor 60 whose tone p is 60 + p semitones.
inline ToneSystem gleichstufig12() {
  ToneSystem t{};
  t.anchor = 60;
  t.width = 12;
  t.period = 12 * kUnitsPerSemitone;
  for (int p = 0; p < 12; ++p) t.tone[p] = (60 + p) * kUnitsPerSemitone;
  return t;
}

// Hand-made tables, empty at first, with two hand-made logics, and an engine
// that plays them to a recording device and captures the action log.
// Hand-made records are kept in deques so their addresses stay.
class EngineFixture : public ::testing::Test {
 protected:
  std::ostringstream log;
  RecordingDevice device{log};
  RetuningTables tables = two_logics();
  Engine engine{tables, device};

  std::deque<Action> aktionen;
  std::deque<ToneSystem> systeme;
  std::deque<Pattern> muster;
  std::deque<CaseBranch> faelle;
  std::deque<ToneSetting> einstellungen;
  std::deque<HarmonyTrigger> harmonien;
  std::deque<KeyTrigger> tasten;
  std::deque<MidiTrigger> midis;
  std::deque<std::vector<int16_t>> bytefolgen;
  std::deque<std::vector<int16_t>> wertfelder;
  // The global trigger lists of the tables and the local trigger list heads
  // of the two hand-made logics.
  HarmonyTrigger** harmony_triggers = tables.harmony_triggers;
  KeyTrigger** key_triggers = tables.key_triggers;
  MidiTrigger** midi_triggers = tables.midi_triggers;
  HarmonyTrigger** local_harmony = tables.local_harmony_triggers.data();
  KeyTrigger** local_keys = tables.local_key_triggers.data();
  MidiTrigger** local_midi = tables.local_midi_triggers.data();

  static RetuningTables two_logics() {
    RetuningTables t;
    t.local_harmony_triggers.assign(2, nullptr);
    t.local_key_triggers.assign(2, nullptr);
    t.local_midi_triggers.assign(2, nullptr);
    return t;
  }

  std::string take_log() {
    std::string s = log.str();
    log.str("");
    return s;
  }

  // Value arrays: a constant for all instruments.
  int16_t* constant(int v) {
    wertfelder.emplace_back(kInstrumentCount, static_cast<int16_t>(v));
    return wertfelder.back().data();
  }

  Action* neu(const char* name, ActionKind typ) {
    aktionen.emplace_back();
    Action* a = &aktionen.back();
    *a = Action{};
    a->name = name;
    a->kind = typ;
    return a;
  }
  Action* tonsystem_aktion(const char* name, const ToneSystem& t) {
    systeme.push_back(t);
    Action* a = neu(name, action_tone_system);
    a->u.action_tone_system.tone_system = &systeme.back();
    return a;
  }
  Action* wert_aktion(const char* name, ActionKind typ, ValueRef value, char zeichen = 0) {
    Action* a = neu(name, typ);
    switch (typ) {
      case action_anchor_absolute:
        a->u.action_anchor_absolute.value = value;
        break;
      case action_width_absolute:
        a->u.action_width_absolute.value = value;
        break;
      case action_anchor_relative:
        a->u.action_anchor_relative.value = value;
        a->u.action_anchor_relative.op = zeichen;
        break;
      case action_width_relative:
        a->u.action_width_relative.value = value;
        a->u.action_width_relative.op = zeichen;
        break;
      default:
        ADD_FAILURE() << "no value action";
        break;
    }
    return a;
  }
  Action* periode_aktion(const char* name, ActionKind typ, int32_t interval) {
    Action* a = neu(name, typ);
    if (typ == action_period_absolute)
      a->u.action_period_absolute.interval = interval;
    else
      a->u.action_period_relative.interval = interval;
    return a;
  }
  // Tone settings: {typ, value} pairs.
  Action* toene_aktion(const char* name,
                       std::initializer_list<std::pair<ToneSettingKind, int32_t>> liste) {
    ToneSetting* erstes = nullptr;
    ToneSetting** ende = &erstes;
    for (auto [typ, value] : liste) {
      einstellungen.emplace_back();
      ToneSetting* e = &einstellungen.back();
      *e = ToneSetting{};
      e->kind = typ;
      if (typ == tone_absolute) e->u.tone_absolute.value = value;
      if (typ == tone_relative) e->u.tone_relative.value = value;
      *ende = e;
      ende = &e->next;
    }
    Action* a = neu(name, action_tones_changed);
    a->u.action_tones_changed.tones = erstes;
    return a;
  }
  struct Fall {
    int value;
    bool is_default;
    Action* action;
  };
  Action* actions(const char* name, ValueRef value, std::initializer_list<Fall> liste) {
    CaseBranch* erstes = nullptr;
    CaseBranch** ende = &erstes;
    for (const Fall& f : liste) {
      faelle.emplace_back();
      CaseBranch* e = &faelle.back();
      *e = CaseBranch{static_cast<int16_t>(f.value), f.is_default ? char(1) : char(0), f.action,
                      nullptr};
      *ende = e;
      ende = &e->next;
    }
    Action* a = neu(name, action_case);
    a->u.action_case.value = value;
    a->u.action_case.branches = erstes;
    return a;
  }
  // Activation of hand-made logic number k (0 or 1).
  Action* logik_aktion(const char* name, int k, Action* initial_tuning) {
    Action* a = neu(name, action_logic);
    a->u.action_logic.initial_tuning = initial_tuning;
    a->u.action_logic.logic = k;
    return a;
  }
  // Chains actions into one list.
  Action* liste(std::initializer_list<Action*> l) {
    Action* erstes = nullptr;
    Action* letztes = nullptr;
    for (Action* a : l) {
      if (letztes)
        letztes->next = a;
      else
        erstes = a;
      letztes = a;
    }
    return erstes;
  }

  // A comparison pattern from a text of 72 or fewer digits 0/1/2; missing
  // entries are 1 ("no key may sound there").
  Pattern* vergleich(const std::string& s) {
    muster.emplace_back();
    Pattern* p = &muster.back();
    for (int i = 0; i < kMaxWidth; ++i) p->count[i] = i < int(s.size()) ? s[i] - '0' : 1;
    return p;
  }

  HarmonyTrigger* harmonie(HarmonyTrigger** ende, const char* name, char form, Pattern* p, int vor,
                           int nach, Action* action, bool global = false) {
    harmonien.emplace_back();
    HarmonyTrigger* e = &harmonien.back();
    *e = HarmonyTrigger{};
    e->pattern = p;
    e->form = form;
    e->lowest_position = static_cast<int16_t>(vor);
    e->highest_position = static_cast<int16_t>(nach);
    e->name = name;
    e->action = action;
    // Any non-null marker stands for "a logic's own trigger".
    e->logic_to_activate = global ? reinterpret_cast<LogicDecl*>(this) : nullptr;
    while (*ende) ende = &(*ende)->next;
    *ende = e;
    return e;
  }
  KeyTrigger* key(KeyTrigger** ende, const char* name, char t, Action* action, bool global) {
    tasten.emplace_back();
    KeyTrigger* e = &tasten.back();
    *e =
        KeyTrigger{t, name, action, global ? reinterpret_cast<LogicDecl*>(this) : nullptr, nullptr};
    while (*ende) ende = &(*ende)->next;
    *ende = e;
    return e;
  }
  MidiTrigger* midi(MidiTrigger** ende, const char* name, std::initializer_list<int16_t> bytes,
                    Action* action) {
    bytefolgen.emplace_back(bytes);
    bytefolgen.back().push_back(-1);
    midis.emplace_back();
    MidiTrigger* e = &midis.back();
    *e = MidiTrigger{
        bytefolgen.back().data(), tables.midi_scan_slots++, name, action, nullptr, nullptr, false};
    while (*ende) ende = &(*ende)->next;
    *ende = e;
    return e;
  }
};

}  // namespace testing_util
}  // namespace kvar
