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

  void note_on(int16_t instr, const ToneSystem* tones, int16_t key, int16_t velocity) override {
    calls.push_back("NoteOn " + std::to_string(instr) + " key " + std::to_string(key) + " at " +
                    semitones_text(pitch_of_key(*tones, key)) + " velo " +
                    std::to_string(velocity));
  }
  void note_off(int16_t instr, int16_t key, int16_t velocity) override {
    calls.push_back("NoteOff " + std::to_string(instr) + " key " + std::to_string(key) + " velo " +
                    std::to_string(velocity));
  }
  void notes_correct(int16_t instr, const ToneSystem* tones) override {
    calls.push_back("NotesCorrect " + std::to_string(instr) + " " + tone_system_text(*tones));
  }
  void action_run(int instr, const char* name) override {
    action_log.write(instr, name ? name : "");
  }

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
inline ToneSystem equal_tempered12() {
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

  std::deque<Action> action_records;
  std::deque<ToneSystem> tone_system_records;
  std::deque<Pattern> pattern_records;
  std::deque<CaseBranch> branch_records;
  std::deque<ToneSetting> setting_records;
  std::deque<HarmonyTrigger> harmony_records;
  std::deque<KeyTrigger> key_records;
  std::deque<MidiTrigger> midi_records;
  std::deque<std::vector<int16_t>> byte_sequences;
  std::deque<std::vector<int16_t>> value_arrays;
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
    value_arrays.emplace_back(kInstrumentCount, static_cast<int16_t>(v));
    return value_arrays.back().data();
  }

  Action* new_action(const char* name, ActionKind kind) {
    action_records.emplace_back();
    Action* a = &action_records.back();
    *a = Action{};
    a->name = name;
    a->kind = kind;
    return a;
  }
  Action* tone_system_action(const char* name, const ToneSystem& t) {
    tone_system_records.push_back(t);
    Action* a = new_action(name, action_tone_system);
    a->u.action_tone_system.tone_system = &tone_system_records.back();
    return a;
  }
  Action* value_action(const char* name, ActionKind kind, ValueRef value, char op = 0) {
    Action* a = new_action(name, kind);
    switch (kind) {
      case action_anchor_absolute:
        a->u.action_anchor_absolute.value = value;
        break;
      case action_width_absolute:
        a->u.action_width_absolute.value = value;
        break;
      case action_anchor_relative:
        a->u.action_anchor_relative.value = value;
        a->u.action_anchor_relative.op = op;
        break;
      case action_width_relative:
        a->u.action_width_relative.value = value;
        a->u.action_width_relative.op = op;
        break;
      default:
        ADD_FAILURE() << "no value action";
        break;
    }
    return a;
  }
  Action* period_action(const char* name, ActionKind kind, int32_t interval) {
    Action* a = new_action(name, kind);
    if (kind == action_period_absolute)
      a->u.action_period_absolute.interval = interval;
    else
      a->u.action_period_relative.interval = interval;
    return a;
  }
  // Tone settings: {kind, value} pairs.
  Action* tones_action(const char* name,
                       std::initializer_list<std::pair<ToneSettingKind, int32_t>> settings) {
    ToneSetting* first = nullptr;
    ToneSetting** tail = &first;
    for (auto [kind, value] : settings) {
      setting_records.emplace_back();
      ToneSetting* e = &setting_records.back();
      *e = ToneSetting{};
      e->kind = kind;
      if (kind == tone_absolute) e->u.tone_absolute.value = value;
      if (kind == tone_relative) e->u.tone_relative.value = value;
      *tail = e;
      tail = &e->next;
    }
    Action* a = new_action(name, action_tones_changed);
    a->u.action_tones_changed.tones = first;
    return a;
  }
  struct Branch {
    int value;
    bool is_default;
    Action* action;
  };
  Action* case_action(const char* name, ValueRef value, std::initializer_list<Branch> branches) {
    CaseBranch* first = nullptr;
    CaseBranch** tail = &first;
    for (const Branch& f : branches) {
      branch_records.emplace_back();
      CaseBranch* e = &branch_records.back();
      *e = CaseBranch{static_cast<int16_t>(f.value), f.is_default ? char(1) : char(0), f.action,
                      nullptr};
      *tail = e;
      tail = &e->next;
    }
    Action* a = new_action(name, action_case);
    a->u.action_case.value = value;
    a->u.action_case.branches = first;
    return a;
  }
  // Activation of hand-made logic number k (0 or 1).
  Action* logic_action(const char* name, int k, Action* initial_tuning) {
    Action* a = new_action(name, action_logic);
    a->u.action_logic.initial_tuning = initial_tuning;
    a->u.action_logic.logic = k;
    return a;
  }
  // Chains actions into one list.
  Action* chain(std::initializer_list<Action*> l) {
    Action* first = nullptr;
    Action* last = nullptr;
    for (Action* a : l) {
      if (last)
        last->next = a;
      else
        first = a;
      last = a;
    }
    return first;
  }

  // A comparison pattern from a text of 72 or fewer digits 0/1/2; missing
  // entries are 1 ("no key may sound there").
  Pattern* comparison_pattern(const std::string& s) {
    pattern_records.emplace_back();
    Pattern* p = &pattern_records.back();
    for (int i = 0; i < kMaxWidth; ++i) p->count[i] = i < int(s.size()) ? s[i] - '0' : 1;
    return p;
  }

  HarmonyTrigger* harmony_trigger(HarmonyTrigger** tail, const char* name, char form, Pattern* p,
                                  int lowest, int highest, Action* action, bool global = false) {
    harmony_records.emplace_back();
    HarmonyTrigger* e = &harmony_records.back();
    *e = HarmonyTrigger{};
    e->pattern = p;
    e->form = form;
    e->lowest_position = static_cast<int16_t>(lowest);
    e->highest_position = static_cast<int16_t>(highest);
    e->name = name;
    e->action = action;
    // Any non-null marker stands for "a logic's own trigger".
    e->logic_to_activate = global ? reinterpret_cast<LogicDecl*>(this) : nullptr;
    while (*tail) tail = &(*tail)->next;
    *tail = e;
    return e;
  }
  KeyTrigger* key(KeyTrigger** tail, const char* name, char t, Action* action, bool global) {
    key_records.emplace_back();
    KeyTrigger* e = &key_records.back();
    *e =
        KeyTrigger{t, name, action, global ? reinterpret_cast<LogicDecl*>(this) : nullptr, nullptr};
    while (*tail) tail = &(*tail)->next;
    *tail = e;
    return e;
  }
  MidiTrigger* midi(MidiTrigger** tail, const char* name, std::initializer_list<int16_t> bytes,
                    Action* action) {
    byte_sequences.emplace_back(bytes);
    byte_sequences.back().push_back(-1);
    midi_records.emplace_back();
    MidiTrigger* e = &midi_records.back();
    *e = MidiTrigger{byte_sequences.back().data(),
                     tables.midi_scan_slots++,
                     name,
                     action,
                     nullptr,
                     nullptr,
                     false};
    while (*tail) tail = &(*tail)->next;
    *tail = e;
    return e;
  }
};

}  // namespace testing_util
}  // namespace kvar
