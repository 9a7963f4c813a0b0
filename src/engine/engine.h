// The retuning engine: plays score notes, key strings and MIDI bytes on 16
// instruments through the retuning tables of a compile and reports every
// note and every retuning to its listener.
//
// An Engine owns all state of a performance: per instrument the current tone
// system, the sounding keys and their pattern, the run-time parameters
// ABSTAND (distance) and ZENTRUM (center) and the logic whose local triggers
// are active; the spare tone-system buffer that re-anchoring builds into, the
// scan positions of the MIDI triggers and the caches and indexes of the
// harmony analysis. The tables are only read, so several engines can play
// one set of tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "compiler/retuning_tables.h"
#include "engine/harmony_index.h"
#include "engine/listener.h"

namespace kvar {

// Sounding keys kept per instrument; further keys are ignored (see add_key).
constexpr int kMaxSoundingKeys = 64;

// What the harmony analysis keeps from one key event to the next (see
// analysis.cpp): the masks of the comparison patterns met last, with a copy
// of the entries they were made from, and the shifts at which harmony forms
// fitted the sounding positions.
struct HarmonyFormCache {
  struct PatternMasks {
    const Pattern* pattern = nullptr;
    int width = 0;
    uint64_t must = 0, must_not = 0;
    int16_t copy[64] = {};
  };
  struct ShiftMatch {
    uint64_t sounding = 0, must = 0, must_not = 0;
    int width = 0;  // 0: the entry is empty
    uint64_t shifts = 0;
  };
  PatternMasks masks[4];
  int next_masks = 0;
  ShiftMatch shifts[256];
};

// The outcomes of whole walks of short fixed harmony lists (see
// analysis.cpp): which trigger fired, at which shift, for the sounding
// positions of one width and the pair of lists walked; fired is none when
// no trigger fitted.
struct HarmonyWalkMemo {
  struct Walk {
    const HarmonyTrigger* global = nullptr;
    const HarmonyTrigger* local = nullptr;
    uint64_t sounding = 0;
    int width = 0;  // 0: the entry is empty
    int shift = 0;
    const HarmonyTrigger* fired = nullptr;
  };
  Walk walks[1024];
};

class Engine {
 public:
  struct Instrument {
    ToneSystem* tone_system;                  // an entry of the engine's pool
    Pattern pattern;                          // sounding keys per position
    int16_t sounding_keys[kMaxSoundingKeys];  // in no particular order
    int16_t sounding_key_count;
    int16_t distance;  // ABSTAND
    int16_t center;    // ZENTRUM
    int active_logic;  // its local triggers are walked after the global ones; -1 none
  };

  // Every instrument starts in the neutral tone system with no key held, no
  // logic active and both parameters 0.
  Engine(const RetuningTables& tables, EngineListener& listener);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Copies the neutral tone system into the whole pool, ends the active
  // logics and forgets all sounding keys. The run-time parameters and the
  // current instruments keep their values.
  void reset();

  // A score note of instrument box begins (turn 0) or ends (any other turn).
  // A box outside 0..15 has no engine state: its notes are passed to the
  // listener unchanged in the neutral tone system, so they stay in the
  // score. Keys outside the 16-bit range are ignored.
  void play_score_note(int box, int key, char turn);

  // Key press and release on instrument instr; the listener gets the note as
  // one of instrument org_instr. A key beyond the 64 that can sound at once
  // on one instrument is not held (no pattern change, no harmony analysis)
  // but still reaches the listener; releasing a key that is not held changes
  // no state and only tells the listener, which ignores notes it does not
  // hold.
  void add_key(int key, int velocity, int instr, int org_instr);
  void delete_key(int key, int velocity, int instr, int org_instr);

  // A character of a key string for the current key instrument.
  void analyse_key(int key);
  // As analyse_key, but only triggers of one kind count: with is_logic 1 the
  // logics' own triggers, with 0 the instructions of the active logic. Any
  // other flag matches no trigger.
  void analyse_key_of_kind(char key, char is_logic);
  // One byte of MIDI input.
  void analyse_midi_byte(int midi_byte);
  // False when no MIDI byte can fire anything: the tables stay as they are
  // and hold no MIDI trigger, global or a logic's. A reader need not pass
  // its MIDI bytes then (a MIDI file has millions).
  bool hears_midi() const { return hears_midi_; }
  // The byte trigger waits for next on instr (its first before it has seen
  // one), and a fresh start for every trigger.
  const int16_t* midi_scan(const MidiTrigger& trigger, int instr) const;
  void reset_midi_scans() { std::fill(midi_scan_.begin(), midi_scan_.end(), nullptr); }

  // Makes now what the engine otherwise makes when it first needs it (the
  // harmony indexes' part for each width, made when a walk first meets the
  // width), so that after it no key event, key string or MIDI byte
  // allocates: a live run plays in an audio callback, which may not.
  void prepare_all_widths();

  // Runs the harmony triggers of instr against pattern.
  void analyse_harmony(int instr, const Pattern* pattern);
  // 1 when the run-time pattern, read from position start on (cyclically
  // within width), satisfies the comparison pattern; 0 otherwise.
  static int compare_harmony(int width, int start, const Pattern* runtime,
                             const Pattern* comparison);

  // Runs the list starting at actions for instr (0..15), reporting each
  // action, and at the end asks the listener to re-pitch the notes of instr
  // (also for an empty list). A case branch that runs ends the list at once.
  // Other instrument numbers are ignored.
  void execute_actions(int instr, const Action* actions);
  // Recounts the pattern of instr from its sounding keys.
  void update_pattern(int instr);
  // Re-anchors the current tone system of instr at key anchor.
  void change_anchor(int instr, int anchor);
  // Changes the width of the current tone system of instr; widths outside
  // 1..71 change nothing.
  void change_width(int instr, int width);

  // Lowest sounding key of instr, 9999 when none sounds; highest, 0 when none.
  int lowest_key(int instr) const;
  int highest_key(int instr) const;

  // The state, open to the caller and to tests.
  Instrument& instrument(int instr) { return instruments_[instr]; }
  const Instrument& instrument(int instr) const { return instruments_[instr]; }
  const ToneSystem* spare_tone_system() const { return spare_tone_system_; }
  const ToneSystem* tone_system_pool() const { return pool_; }
  // The instrument computer-key input is meant for.
  int16_t key_instrument = 0;
  // The instrument of the latest MIDI status byte or score note.
  int16_t midi_instrument = 0;
  // The local triggers walked after the global ones of instr, none while no
  // logic is active.
  const HarmonyTrigger* local_harmony_triggers(int instr) const;
  const KeyTrigger* local_key_triggers(int instr) const;
  const MidiTrigger* local_midi_triggers(int instr) const;
  // How many distinct harmony trigger lists the engine walks through an
  // index.
  std::size_t indexed_harmony_lists() const { return harmony_indexes_.size(); }

 private:
  const RetuningTables& tables_;
  EngineListener& listener_;
  // 16 tone systems in use by the instruments, one spare.
  ToneSystem pool_[kInstrumentCount + 1];
  ToneSystem* spare_tone_system_;
  Instrument instruments_[kInstrumentCount];
  // Per scan slot of a MIDI trigger: the next byte it waits for; none
  // before the trigger has seen a byte.
  std::vector<const int16_t*> midi_scan_;
  bool hears_midi_ = true;

  HarmonyFormCache harmony_cache_;
  // With fixed tables, whether each global list (per instrument) and each
  // logic's local list holds only harmonies and harmony forms without a
  // lowest or highest key: walks of such lists depend on nothing but the
  // sounding positions and are remembered.
  bool remembers_walks_ = false;
  bool global_walk_remembered_[kInstrumentCount] = {};
  std::vector<char> local_walk_remembered_;
  HarmonyWalkMemo walk_memo_;
  bool walk_remembered(int instr, const Pattern* pattern);
  // With tables whose lists are fixed, the index of each harmony trigger
  // list long enough to be worth one (one index per distinct list): the
  // global list's per instrument, the local list's per logic; none where a
  // list is walked trigger by trigger.
  std::vector<std::unique_ptr<HarmonyListIndex>> harmony_indexes_;
  HarmonyListIndex* global_harmony_index_[kInstrumentCount] = {};
  std::vector<HarmonyListIndex*> local_harmony_index_;

  template <class T>
  const T* local_list(const std::vector<T*>& lists, int instr) const;
  void index_harmony_lists();
  void remember_walks();
  HarmonyListIndex* local_harmony_index(int instr) const;
  struct HarmonyWalk;
  enum class Attempt { not_fired, fired, default_ran };
  Attempt attempt_harmony(HarmonyWalk& walk, const HarmonyTrigger* trigger);
  template <bool kIndexed>
  void walk_harmony_triggers(int instr, const Pattern* pattern);
  void walk_harmony_triggers_indexed(int instr, const Pattern* pattern);
  const HarmonyTrigger* walk_indexed(int instr, const Pattern* pattern, HarmonyListIndex& index,
                                     bool& fired);
  int position(int instr, int key) const;
  void pass_on(int box, int key, char turn);
  void key_stroke(int key, int kind);
  int value(const ValueRef& v, int instr) const;
};

// The walks ask for these at every event: defined here to be inlined.
template <class T>
const T* Engine::local_list(const std::vector<T*>& lists, int instr) const {
  if (!is_instrument(instr)) return nullptr;
  int logic = instruments_[instr].active_logic;
  if (logic < 0 || static_cast<std::size_t>(logic) >= lists.size()) return nullptr;
  return lists[static_cast<std::size_t>(logic)];
}

inline const HarmonyTrigger* Engine::local_harmony_triggers(int instr) const {
  return local_list(tables_.local_harmony_triggers, instr);
}

inline HarmonyListIndex* Engine::local_harmony_index(int instr) const {
  int logic = instruments_[instr].active_logic;
  if (logic < 0 || static_cast<std::size_t>(logic) >= local_harmony_index_.size()) return nullptr;
  return local_harmony_index_[static_cast<std::size_t>(logic)];
}

inline const KeyTrigger* Engine::local_key_triggers(int instr) const {
  return local_list(tables_.local_key_triggers, instr);
}

inline const MidiTrigger* Engine::local_midi_triggers(int instr) const {
  return local_list(tables_.local_midi_triggers, instr);
}

}  // namespace kvar
