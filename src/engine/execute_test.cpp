// Tests of action execution: the effect of every action kind on the tone
// system, the pattern and ZENTRUM, the log lines and the device calls; logic
// activation and trigger hooking; case choice; re-anchoring and width changes
// with silent reference tones.
#include <functional>

#include "engine/engine.h"
#include "engine/engine_test_util.h"

namespace kvar {
namespace {

using testing_util::EngineFixture;
using testing_util::equal_tempered12;
using testing_util::pattern_text;
using testing_util::tone_system_text;

constexpr int32_t kSemitone = kUnitsPerSemitone;

// 12 tones at anchor 60, tone p at 60 + p semitones, except tone 1 at 61.5
// and a silent tone 3: shows which tones an action moves and by how much.
ToneSystem uneven12() {
  // equal_tempered12 supplies twelve tones from 60 upward with a period of 12 semitones; only the
  // two tones changed below differ from a plain semitone scale.
  ToneSystem t = equal_tempered12();
  // Being half a semitone off, this tone tells a shift taken from key 61 apart from a plain move
  // by the number of keys.
  t.tone[1] = 61 * kSemitone + kSemitone / 2;
  // A stored value of 0 means silent and is printed as "-", so the tests also see whether an
  // action carries the gap along or turns it into a pitch.
  t.tone[3] = 0;
  return t;
}

// The rows of a table share one engine, so prepare puts back what an earlier row may have changed:
// the tone system, the sounding keys, the pattern and the center.
class Execute : public EngineFixture {
 protected:
  // Instrument 2 (shown as #3) holding keys 60, 64 and 67 in tone system t.
  void prepare(const ToneSystem& t) {
    *engine.instrument(2).tone_system = t;
    // The keys are written straight into the instrument instead of being played, so nothing else
    // brings the pattern up to date; update_pattern has to follow.
    engine.instrument(2).sounding_key_count = 3;
    engine.instrument(2).sounding_keys[0] = 60;
    engine.instrument(2).sounding_keys[1] = 64;
    engine.instrument(2).sounding_keys[2] = 67;
    // This must come after both the tone system and the keys are in place, since the pattern is
    // counted from them: with anchor 60 and width 12, keys 60, 64 and 67 count at positions 0, 4
    // and 7.
    engine.update_pattern(2);
    // A known start of 0 lets the rows show how re-anchoring moves the center. The center stands
    // for key 60 here, and with anchor 61 that key is at (60 - 61) mod 12 = 11.
    engine.instrument(2).center = 0;
  }
};

TEST_F(Execute, EveryActionKindOnItsOwn) {
  // Keys 60, 64 and 67 lie at -2, 2 and 5 from anchor 62. Modulo 7 that is 5, 2 and 5, so two keys
  // meet at position 5 and the expected pattern is "0 0 1 0 0 2 0".
  ToneSystem seven{};
  seven.anchor = 62;
  seven.width = 7;
  seven.period = 12 * kSemitone;
  const int pitches[] = {62, 64, 65, 67, 69, 71, 72};
  for (int i = 0; i < 7; ++i) seven.tone[i] = pitches[i] * kSemitone;

  // The action is a function so that it is built only when its row runs. tsys serves twice, for
  // the stored tone system and for the text the device receives.
  struct Row {
    const char* what;
    std::function<Action*()> action;
    std::string tsys;
    std::string pattern;
    int center;
  };
  // Expected by the rows whose operand or sign is refused. Such an action leaves the tone system
  // alone but is still logged, and the device is still notified.
  const std::string unchanged = tone_system_text(uneven12());
  const std::string pattern_unchanged = "1 0 0 0 1 0 0 1 0 0 0 0";
  // Re-anchoring shifts the sounding tones by one amount: key 61 sounds at 61.5 and tone 0 at 60,
  // so they rise by 1.5. With key 63 silent, position 1 decides: key 64 at 64 against 61.5 gives
  // 2.5. A new width measures its period in the old system: for 13, key 73 at 73.5 less key 60 at
  // 60 is 13.5. The factor 5462 gives 65544, which cut to 16 bits would be the valid width 8, so
  // the product must be checked before it is narrowed.
  const Row rows[] = {
      {"tone system", [&] { return tone_system_action("X", seven); },
       "anker=62 breite=7 periode=12 ton=62 64 65 67 69 71 72", "0 0 1 0 0 2 0", 0},
      {"anchor 61: key 61 keeps its pitch 61.5",
       [&] { return value_action("X", action_anchor_absolute, constant(61)); },
       "anker=61 breite=12 periode=12 ton=61.500000 63 63.500000 - 65.500000 66.500000 67.500000 "
       "68.500000 69.500000 "
       "70.500000 71.500000 72.500000",
       "0 0 0 1 0 0 1 0 0 0 0 1", 11},
      {"anchor 100 comes down to 88",
       [&] { return value_action("X", action_anchor_absolute, constant(100)); },
       "anker=88 breite=12 periode=12 ton=88 89.500000 90 - 92 93 94 95 96 97 98 99",
       "1 0 0 1 0 0 0 0 1 0 0 0", 8},
      {"anchor - 30 gives 30, raised to 42",
       [&] { return value_action("X", action_anchor_relative, constant(30), '-'); },
       "anker=42 breite=12 periode=12 ton=42 43.500000 44 - 46 47 48 49 50 51 52 53",
       "0 1 0 0 0 0 1 0 0 0 1 0", 6},
      {"anchor + 3 onto a silent key: key 64 keeps its pitch",
       [&] { return value_action("X", action_anchor_relative, constant(3), '+'); },
       "anker=63 breite=12 periode=12 ton=62.500000 64 64.500000 - 66.500000 67.500000 68.500000 "
       "69.500000 "
       "70.500000 71.500000 72.500000 73.500000",
       "0 1 0 0 1 0 0 0 0 1 0 0", 9},
      {"anchor with another sign stays",
       [&] { return value_action("X", action_anchor_relative, constant(3), '*'); }, unchanged,
       pattern_unchanged, 0},
      {"width 7", [&] { return value_action("X", action_width_absolute, constant(7)); },
       "anker=60 breite=7 periode=7 ton=60 61.500000 62 - 64 65 66", "2 0 0 0 1 0 0", 0},
      {"width 14 continues upward",
       [&] { return value_action("X", action_width_absolute, constant(14)); },
       "anker=60 breite=14 periode=14 ton=60 61.500000 62 - 64 65 66 67 68 69 70 71 72 73.500000",
       "1 0 0 0 1 0 0 1 0 0 0 0 0 0", 0},
      {"width 0", [&] { return value_action("X", action_width_absolute, constant(0)); }, unchanged,
       pattern_unchanged, 0},
      {"width 72", [&] { return value_action("X", action_width_absolute, constant(72)); },
       unchanged, pattern_unchanged, 0},
      {"width -3", [&] { return value_action("X", action_width_absolute, constant(-3)); },
       unchanged, pattern_unchanged, 0},
      {"width * 2", [&] { return value_action("X", action_width_relative, constant(2), '*'); },
       "anker=60 breite=24 periode=24 ton=60 61.500000 62 - 64 65 66 67 68 69 70 71 72 73.500000 "
       "74 - 76 77 78 79 80 "
       "81 82 83",
       "1 0 0 0 1 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", 0},
      {"width * 6 is 72, refused",
       [&] { return value_action("X", action_width_relative, constant(6), '*'); }, unchanged,
       pattern_unchanged, 0},
      {"width * 5462 does not wrap to 8",
       [&] { return value_action("X", action_width_relative, constant(5462), '*'); }, unchanged,
       pattern_unchanged, 0},
      {"width + 1", [&] { return value_action("X", action_width_relative, constant(1), '+'); },
       "anker=60 breite=13 periode=13.500000 ton=60 61.500000 62 - 64 65 66 67 68 69 70 71 72",
       "1 0 0 0 1 0 0 1 0 0 0 0 0", 0},
      {"width - 5", [&] { return value_action("X", action_width_relative, constant(5), '-'); },
       "anker=60 breite=7 periode=7 ton=60 61.500000 62 - 64 65 66", "2 0 0 0 1 0 0", 0},
      {"width / 2", [&] { return value_action("X", action_width_relative, constant(2), '/'); },
       "anker=60 breite=6 periode=6 ton=60 61.500000 62 - 64 65", "1 1 0 0 1 0", 0},
      {"width / 0 stays",
       [&] { return value_action("X", action_width_relative, constant(0), '/'); }, unchanged,
       pattern_unchanged, 0},
      {"width with another sign stays",
       [&] { return value_action("X", action_width_relative, constant(2), '?'); }, unchanged,
       pattern_unchanged, 0},
      {"period 13", [&] { return period_action("X", action_period_absolute, 13 * kSemitone); },
       "anker=60 breite=12 periode=13 ton=60 61.500000 62 - 64 65 66 67 68 69 70 71",
       pattern_unchanged, 0},
      {"period - 1", [&] { return period_action("X", action_period_relative, -kSemitone); },
       "anker=60 breite=12 periode=11 ton=60 61.500000 62 - 64 65 66 67 68 69 70 71",
       pattern_unchanged, 0},
      {"single tones: same, absolute, silent, relative on a silent tone",
       [&] {
         // Entries apply by position from tone 0, and tones past the end of the list stay. A
         // relative entry adds to the stored value even where the tone is silent, so tone 3 goes
         // from 0 to 0.25, while tone 4 goes from 64 to 63.
         return tones_action("X", {{tone_kept, 0},
                                   {tone_absolute, 70 * kSemitone},
                                   {tone_silent, 0},
                                   {tone_relative, kSemitone / 4},
                                   {tone_relative, -kSemitone}});
       },
       "anker=60 breite=12 periode=12 ton=60 70 - 0.250000 63 65 66 67 68 69 70 71",
       pattern_unchanged, 0},
      {"MIDI output", [&] { return new_action("X", action_midi_out); }, unchanged,
       pattern_unchanged, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Without this, each row would start from the result of the one before it.
    prepare(uneven12());
    engine.execute_actions(2, r.action());
    EXPECT_EQ(tone_system_text(*engine.instrument(2).tone_system), r.tsys);
    EXPECT_EQ(pattern_text(engine, 2), r.pattern);
    EXPECT_EQ(engine.instrument(2).center, r.center);
    // The log counts instruments from 1 while the code counts from 0. Comparing the whole text
    // also proves that the action wrote exactly one entry.
    EXPECT_EQ(take_log(), "\n  Action: #3 : X");
    // The device must be told after the change, not before it: the text it receives already shows
    // the new tone system.
    EXPECT_EQ(device.take(), "NotesCorrect 2 " + r.tsys + "\n");
  }
}

TEST_F(Execute, TheValueOfTheInstrumentIsUsed) {
  // The operand is an array with one value per instrument, so a single action can set different
  // anchors. A constant is simply an array whose entries are equal.
  int16_t* w = constant(0);
  w[5] = 65;
  w[6] = 67;
  // Both calls share this one action, so running it for instrument 5 must leave nothing behind
  // that changes the result for instrument 6.
  Action* a = value_action("A", action_anchor_absolute, w);
  *engine.instrument(5).tone_system = equal_tempered12();
  *engine.instrument(6).tone_system = equal_tempered12();
  engine.execute_actions(5, a);
  engine.execute_actions(6, a);
  EXPECT_EQ(engine.instrument(5).tone_system->anchor, 65);
  EXPECT_EQ(engine.instrument(6).tone_system->anchor, 67);
  EXPECT_EQ(take_log(), "\n  Action: #6 : A\n  Action: #7 : A");
}

TEST_F(Execute, ListsRunInOrderAndNotifyOnceAtTheEnd) {
  // The order shows in the result. Had the period been set last it would have stayed 24, but the
  // width change comes last and replaces it with a measured 6.
  Action* l = chain({value_action("ERSTE", action_width_absolute, constant(12)),
                     period_action("ZWEITE", action_period_absolute, 24 * kSemitone),
                     value_action("DRITTE", action_width_relative, constant(2), '/')});
  engine.execute_actions(0, l);
  EXPECT_EQ(take_log(), "\n  Action: #1 : ERSTE\n  Action: #1 : ZWEITE\n  Action: #1 : DRITTE");
  // Widening the neutral system to 12 gives tones 60..71 and a period of 12;
  // then the period is set to 24 and halving the width measures 66 - 60.
  EXPECT_EQ(device.take(), "NotesCorrect 0 anker=60 breite=6 periode=6 ton=60 61 62 63 64 65\n");
}

TEST_F(Execute, EmptyListNotifiesWithoutLogging) {
  engine.execute_actions(4, nullptr);
  EXPECT_EQ(take_log(), "");
  // In the neutral system width and period are both one semitone step, so key k sounds at 60 + (k
  // - 60), its own number.
  EXPECT_EQ(device.take(), "NotesCorrect 4 anker=60 breite=1 periode=1 ton=60\n");
}

TEST_F(Execute, InstrumentsOutsideTheEngineAreIgnored) {
  // 16 and -1 lie directly outside the valid range 0..15. Both a filled and an empty list are
  // tried because an empty list would still notify the device of a valid instrument.
  engine.execute_actions(16, new_action("X", action_midi_out));
  engine.execute_actions(-1, nullptr);
  EXPECT_EQ(take_log(), "");
  EXPECT_EQ(device.take(), "");
}

TEST_F(Execute, LongNamesAreLoggedWhole) {
  // The name has 55 characters, so a log entry built in a 40-character field would be cut and fail
  // here. Instrument 9 also gives the first two-digit number, #10.
  const char* name = "EINE_SEHR_LANGE_UMSTIMMUNG_MIT_MEHR_ALS_VIERZIG_ZEICHEN";
  engine.execute_actions(9, new_action(name, action_midi_out));
  EXPECT_EQ(take_log(), std::string("\n  Action: #10 : ") + name);
}

TEST_F(Execute, LogicWithoutInitialTuningNotifiesTwice) {
  // The missing initial tuning counts as an empty list, which notifies by itself; the second
  // notification belongs to the list that holds the logic action.
  engine.execute_actions(0, logic_action("LOG", 0, nullptr));
  EXPECT_EQ(take_log(), "\n  Action: #1 : LOG");
  EXPECT_EQ(device.take(),
            "NotesCorrect 0 anker=60 breite=1 periode=1 ton=60\n"
            "NotesCorrect 0 anker=60 breite=1 periode=1 ton=60\n");
}

TEST_F(Execute, LogicActivationTunesAndHooksItsLocalTriggers) {
  // Instrument 3 has one global key trigger; logic 0 has local key A and a
  // local harmony trigger, logic 1 has local key B and no harmony triggers.
  KeyTrigger* global = key(&key_triggers[3], "G", 'G', nullptr, true);
  // The local lists are indexed by logic number, unlike key_triggers, which is indexed by
  // instrument. Their triggers take no part for an instrument until it activates the logic.
  KeyTrigger* a = key(&local_keys[0], "L0", 'A', nullptr, false);
  HarmonyTrigger* h = harmony_trigger(&local_harmony[0], "L0", 2, nullptr, 0, 0, nullptr);
  KeyTrigger* b = key(&local_keys[1], "L1", 'B', nullptr, false);

  ToneSystem t = equal_tempered12();
  Action* l0 = logic_action("L0", 0, tone_system_action("T12", t));
  engine.execute_actions(3, l0);
  // The logic is logged before its initial tuning, so the tuning runs as part of the activation,
  // and before the rest of the outer list.
  EXPECT_EQ(take_log(), "\n  Action: #4 : L0\n  Action: #4 : T12");
  EXPECT_EQ(device.take(), "NotesCorrect 3 " + tone_system_text(t) + "\nNotesCorrect 3 " +
                               tone_system_text(t) + "\n");
  // The walks of instrument 3 take its global triggers, then logic 0's.
  EXPECT_EQ(key_triggers[3], global);
  EXPECT_EQ(global->next, nullptr);  // the tables stay as they are
  EXPECT_EQ(engine.local_key_triggers(3), a);
  EXPECT_EQ(engine.local_harmony_triggers(3), h);
  // No local MIDI trigger was set up for logic 0, so its empty list has to come out as null.
  EXPECT_EQ(engine.local_midi_triggers(3), nullptr);
  EXPECT_EQ(engine.local_key_triggers(2), nullptr);  // other instruments untouched

  // Activating the other logic replaces the local lists; its empty harmony
  // list leaves the harmony trigger of the first out.
  engine.execute_actions(3, logic_action("L1", 1, nullptr));
  EXPECT_EQ(engine.local_key_triggers(3), b);
  EXPECT_EQ(engine.local_harmony_triggers(3), nullptr);

  // reset ends whatever logic is active and keeps the global triggers.
  engine.execute_actions(3, l0);
  engine.reset();
  EXPECT_EQ(key_triggers[3], global);
  EXPECT_EQ(engine.local_key_triggers(3), nullptr);
  EXPECT_EQ(engine.local_harmony_triggers(3), nullptr);
  EXPECT_EQ(a->next, nullptr);  // the local list itself is intact
}

TEST_F(Execute, CaseChoosesTheFirstFittingBranchAndEndsTheList) {
  // The anchors 61 and 62 of the surrounding actions differ from those of the branches (70, 72,
  // 74), so the final anchor alone tells which action had the last word.
  ToneSystem a = equal_tempered12();
  a.anchor = 61;
  ToneSystem b = equal_tempered12();
  b.anchor = 62;
  // The case action refers to this array, and the loop fills it anew for each row before the
  // action runs.
  int16_t* selectors = constant(0);
  struct Row {
    int selector;
    std::string log;
    int anchor;
  };
  const Row rows[] = {
      {1, "\n  Action: #1 : VOR\n  Action: #1 : FALL\n  Action: #1 : EINS", 70},
      {2, "\n  Action: #1 : VOR\n  Action: #1 : FALL\n  Action: #1 : ZWEI", 72},
      {7, "\n  Action: #1 : VOR\n  Action: #1 : FALL\n  Action: #1 : SONST", 74},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.selector);
    // This brings back the neutral tone system. The log and the device record are then emptied so
    // that the checks below see only what this row's list produces.
    engine.reset();
    take_log();
    device.take();
    for (int i = 0; i < kInstrumentCount; ++i) selectors[i] = static_cast<int16_t>(r.selector);
    // The flag true marks the branch taken when no number fits. Selector 7 equals none of the
    // three numbers, so it reaches SONST through the flag alone.
    Action* choice =
        case_action("FALL", selectors,
                    {{1, false, value_action("EINS", action_anchor_absolute, constant(70))},
                     {2, false, value_action("ZWEI", action_anchor_absolute, constant(72))},
                     {-16960, true, value_action("SONST", action_anchor_absolute, constant(74))}});
    engine.execute_actions(
        0, chain({tone_system_action("VOR", a), choice, tone_system_action("NACH", b)}));
    // The case action logs its own name before the branch runs, and NACH is missing because the
    // branch that ran ended the list.
    EXPECT_EQ(take_log(), r.log);
    EXPECT_EQ(engine.instrument(0).tone_system->anchor, r.anchor);  // NACH never applied
    // Only the branch's own list notifies the device.
    EXPECT_EQ(device.take(),
              "NotesCorrect 0 " + tone_system_text(*engine.instrument(0).tone_system) + "\n");
  }
}

TEST_F(Execute, CaseWithoutFittingBranchGoesOn) {
  ToneSystem b = equal_tempered12();
  Action* choice =
      case_action("FALL", constant(5), {{1, false, new_action("EINS", action_midi_out)}});
  // With selector 5, only a branch for 1 and no default, the case runs nothing and does not end
  // the list. The device therefore hears once, at the end of the outer list, after NACH.
  engine.execute_actions(0, chain({choice, tone_system_action("NACH", b)}));
  EXPECT_EQ(take_log(), "\n  Action: #1 : FALL\n  Action: #1 : NACH");
  EXPECT_EQ(device.take(), "NotesCorrect 0 " + tone_system_text(b) + "\n");
}

TEST_F(Execute, ReanchoringKeepsSilentTonesSilentAndSwapsThePool) {
  ToneSystem t = equal_tempered12();
  // Position 0 would normally give the shift. Silencing it makes the search go on to position 1,
  // where tone 61 and key 63 at 63 give a shift of 2.
  t.tone[0] = 0;  // tone 0 silent: no reference at position 0
  t.tone[5] = 0;
  *engine.instrument(1).tone_system = t;
  // Both pointers are taken before the call because re-anchoring exchanges the two entries.
  ToneSystem* before = engine.instrument(1).tone_system;
  const ToneSystem* spare = engine.spare_tone_system();
  engine.change_anchor(1, 62);
  // Position 1 is the first where tone and key 63 both sound: key 63 keeps 63.
  EXPECT_EQ(tone_system_text(*engine.instrument(1).tone_system),
            "anker=62 breite=12 periode=12 ton=- 63 64 65 66 - 68 69 70 71 72 73");
  // The result is in the former spare entry, and the old system becomes the new spare. A pointer
  // to an instrument's tone system held across a re-anchoring therefore no longer points to the
  // one in force.
  EXPECT_EQ(engine.instrument(1).tone_system, spare);
  EXPECT_EQ(engine.spare_tone_system(), before);
}

TEST_F(Execute, ReanchoringWithoutAnyReferenceKeepsTheToneValues) {
  // One tone per octave: every key but the anchor's octaves is silent, so
  // re-anchoring by one key finds no key that sounds at a sounding position.
  ToneSystem t{};
  t.anchor = 60;
  t.width = 12;
  t.period = 12 * kSemitone;
  t.tone[0] = 60 * kSemitone;
  *engine.instrument(0).tone_system = t;
  // Only position 0 has a tone, and its new key 61 was silent, so no shift can be derived. The
  // anchor moves alone, and key 61 now sounds at 60.
  engine.change_anchor(0, 61);
  EXPECT_EQ(tone_system_text(*engine.instrument(0).tone_system),
            "anker=61 breite=12 periode=12 ton=60 - - - - - - - - - - -");
}

TEST_F(Execute, WidthChangesWithSilentReferences) {
  struct Row {
    const char* what;
    int width;
    std::string tsys;
  };
  ToneSystem t = equal_tempered12();
  t.tone[0] = 0;
  // Widening to 13 also has to pass over key 60: key 74 at 74 less key 61 at 61 gives the period
  // 13. The added position 12 is key 72, an octave above the silent tone 0, and so is silent too.
  const Row rows[] = {
      // Key 60 is silent: the distance from key 61 to key 68 is used.
      {"narrow to 7", 7, "anker=60 breite=7 periode=7 ton=- 61 62 63 64 65 66"},
      // Widening continues the old system: positions that repeat tone 0 stay silent.
      {"widen to 13", 13, "anker=60 breite=13 periode=13 ton=- 61 62 63 64 65 66 67 68 69 70 71 -"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    *engine.instrument(0).tone_system = t;
    engine.change_width(0, r.width);
    EXPECT_EQ(tone_system_text(*engine.instrument(0).tone_system), r.tsys);
  }
  // No sounding pair at all: the period stays.
  ToneSystem one_tone{};
  one_tone.anchor = 60;
  one_tone.width = 12;
  one_tone.period = 12 * kSemitone;
  one_tone.tone[0] = 60 * kSemitone;
  *engine.instrument(0).tone_system = one_tone;
  // Key 60 sounds, but key 65, five keys above it, does not, and the other positions are silent
  // themselves. With nothing to measure, the period of 12 is kept for the narrower system.
  engine.change_width(0, 5);
  EXPECT_EQ(tone_system_text(*engine.instrument(0).tone_system),
            "anker=60 breite=5 periode=12 ton=60 - - - -");
}

TEST_F(Execute, GlobalResetClearsKeysAndPatternsButNotParameters) {
  *engine.instrument(7).tone_system = equal_tempered12();
  // The state set up here falls into two groups: the tone system, keys and pattern, which a reset
  // clears, and the distance, center and key instrument, which must survive it.
  engine.instrument(7).sounding_key_count = 1;
  engine.instrument(7).sounding_keys[0] = 64;
  engine.update_pattern(7);
  engine.instrument(7).distance = 3;
  engine.instrument(7).center = 4;
  engine.key_instrument = 7;
  engine.reset();
  EXPECT_EQ(tone_system_text(*engine.instrument(7).tone_system),
            "anker=60 breite=1 periode=1 ton=60");
  EXPECT_EQ(tone_system_text(*engine.spare_tone_system()), "anker=60 breite=1 periode=1 ton=60");
  EXPECT_EQ(engine.instrument(7).sounding_key_count, 0);
  // The whole array is checked, not just the part below the width. Key 64 was counted at position
  // 4 of a 12-wide system, and after the reset the width is 1, so a count left there would
  // otherwise go unnoticed.
  for (int16_t n : engine.instrument(7).pattern.count) EXPECT_EQ(n, 0);
  EXPECT_EQ(engine.instrument(7).distance, 3);
  EXPECT_EQ(engine.instrument(7).center, 4);
  EXPECT_EQ(engine.key_instrument, 7);
}

// A system of whole semitones: tones in semitones, 0 for a silent place.
ToneSystem semitone_system(int anchor, int period, std::initializer_list<int> tones) {
  // The empty initializer leaves the places beyond the given tones silent. As 0 stands for a
  // silent place, a sounding pitch of 0 cannot be written in the list.
  ToneSystem t{};
  t.anchor = static_cast<int16_t>(anchor);
  // The width is the number of tones given, so a silent place has to be listed as 0 to count
  // towards it.
  t.width = static_cast<int16_t>(tones.size());
  t.period = period * kSemitone;
  int i = 0;
  for (int v : tones) t.tone[i++] = v * kSemitone;
  return t;
}

// The pitch scale ends 128 semitones either side of key 0. A result beyond
// it never wraps: the tone falls silent, marked "!", and stays so until an
// action sets it; a period beyond it silences the whole system. The anchor
// key itself is brought into 25..107 before anything is computed, so no
// anchor value leaves the 16-bit keys.
TEST_F(Execute, TonesBeyondThePitchScaleFallSilentMarkedOutOfRange) {
  // Tone 2 is 120, so one more period of 12 takes it to 132, past the limit of 128, while 100 and
  // 110 still fit. The fourth place is silent, to keep "-" apart from the "!" of a lost tone.
  const ToneSystem high = semitone_system(60, 12, {100, 110, 120, 0});
  const ToneSystem low = semitone_system(60, 12, {-100, -110, -120, 0});
  struct Row {
    const char* what;
    ToneSystem start;
    std::function<Action*()> actions;
    std::string tsys;
  };
  // The anchor rows also test the arithmetic. 60 + 32767 = 32827 does not fit 16 bits, so the sum
  // has to be formed wider before steps of 12 bring it down to 91. From anchor -32688 with width
  // 2, key 60 is 32748 keys up, or 16374 periods of 12 semitones, far beyond the scale.
  const Row rows[] = {
      {"anchor + 4: key 64 keeps 112, tone 2 would be 132", high,
       [&] { return value_action("X", action_anchor_relative, constant(4), '+'); },
       "anker=64 breite=4 periode=12 ton=112 122 ! -"},
      {"anchor - 4 from below: tone 2 would be -132", low,
       [&] { return value_action("X", action_anchor_relative, constant(4), '-'); },
       "anker=56 breite=4 periode=12 ton=-112 -122 ! -"},
      {"the lost tone stays lost when the anchor comes back", high,
       [&] {
         // The first action shifts by 12 and the second by -12. That would bring tone 2 back to
         // 120, but its pitch was not kept, so only 100 and 110 return.
         return chain({value_action("X", action_anchor_relative, constant(4), '+'),
                       value_action("X", action_anchor_relative, constant(4), '-')});
       },
       "anker=60 breite=4 periode=12 ton=100 110 ! -"},
      {"width 8 continues beyond the scale", high,
       [&] { return value_action("X", action_width_absolute, constant(8)); },
       "anker=60 breite=8 periode=24 ton=100 110 120 - 112 122 ! -"},
      {"width 8 after a loss: the new place of a lost tone is lost", high,
       [&] {
         // After the loss, places 4 to 7 repeat places 0 to 3 one period higher: 112 becomes 124,
         // 122 would be 134 and is lost now, the lost tone is repeated as lost, and the silent one
         // as silent.
         return chain({value_action("X", action_anchor_relative, constant(4), '+'),
                       value_action("X", action_width_absolute, constant(8))});
       },
       "anker=64 breite=8 periode=24 ton=112 122 ! - 124 ! ! -"},
      {"period + 120 would be 132: every tone is lost, the period stays", high,
       [&] { return period_action("X", action_period_relative, 120 * kSemitone); },
       "anker=60 breite=4 periode=12 ton=! ! ! -"},
      {"width 2 measures a period of 136: every tone is lost",
       semitone_system(60, 68, {-64, -20, 72}),
       [&] { return value_action("X", action_width_absolute, constant(2)); },
       "anker=60 breite=2 periode=68 ton=! !"},
      {"relative tones: + 10 fits below, not above; a lost tone stays lost", high,
       [&] {
         // 100 + 10 fits, but 120 + 10 = 130 does not. The later -10 has no pitch to start from,
         // so it cannot bring the tone back.
         return chain(
             {tones_action("X", {{tone_relative, 10 * kSemitone},
                                 {tone_kept, 0},
                                 {tone_relative, 10 * kSemitone}}),
              tones_action("X",
                           {{tone_kept, 0}, {tone_kept, 0}, {tone_relative, -10 * kSemitone}})});
       },
       "anker=60 breite=4 periode=12 ton=110 110 ! -"},
      {"absolute and silent settings and a tone system set lost tones again", high,
       [&] {
         // The first action loses the three sounding tones. The second names only two places, so
         // tone 0 sounds again, tone 1 becomes properly silent, and tone 2, not mentioned, stays
         // lost.
         return chain({period_action("X", action_period_relative, 120 * kSemitone),
                       tones_action("X", {{tone_absolute, 61 * kSemitone}, {tone_silent, 0}})});
       },
       "anker=60 breite=4 periode=12 ton=61 - ! -"},
      {"a tone system has nothing lost", high,
       [&] {
         // A tone system action replaces the lost marks together with the tones, so the result
         // prints exactly like a system that never lost one.
         return chain({period_action("X", action_period_relative, 120 * kSemitone),
                       tone_system_action("X", equal_tempered12())});
       },
       tone_system_text(equal_tempered12())},
      {"anchor 32767 comes down to 91 and keeps its pitch", equal_tempered12(),
       [&] { return value_action("X", action_anchor_absolute, constant(32767)); },
       "anker=91 breite=12 periode=12 ton=91 92 93 94 95 96 97 98 99 100 101 102"},
      {"anchor -32768 goes up to 40", equal_tempered12(),
       [&] { return value_action("X", action_anchor_absolute, constant(-32768)); },
       "anker=40 breite=12 periode=12 ton=40 41 42 43 44 45 46 47 48 49 50 51"},
      {"anchor + 32767 lands at 91 as well", equal_tempered12(),
       [&] { return value_action("X", action_anchor_relative, constant(32767), '+'); },
       "anker=91 breite=12 periode=12 ton=91 92 93 94 95 96 97 98 99 100 101 102"},
      {"anchor far below: key 60 of that system sounds far beyond the scale",
       semitone_system(-32688, 12, {60, 61}),
       [&] { return value_action("X", action_anchor_absolute, constant(60)); },
       "anker=60 breite=2 periode=12 ton=! !"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    prepare(r.start);
    engine.execute_actions(2, r.actions());
    EXPECT_EQ(tone_system_text(*engine.instrument(2).tone_system), r.tsys);
    // Both records are emptied without a check, since rows log one or two entries and this table
    // is only about the tone system.
    take_log();
    device.take();
  }
}

// A new engine's pool holds the neutral tone system in 17 distinct entries,
// instrument i using entry i and the last one spare; however re-anchoring
// swaps them, the 17 references stay distinct pool entries.
TEST_F(Execute, PoolStartsNeutralWithSeventeenDistinctEntries) {
  const ToneSystem* pool = engine.tone_system_pool();
  EXPECT_EQ(engine.instrument(3).tone_system, &pool[3]);
  EXPECT_EQ(engine.spare_tone_system(), &pool[16]);
  // One entry in use and the spare are sampled, because the spare must be neutral as well before
  // the first re-anchoring.
  for (const ToneSystem* t : {&pool[3], &pool[16]}) {
    EXPECT_EQ(t->width, 1);
    EXPECT_EQ(t->period, kSemitone);
    EXPECT_EQ(t->tone[0], 60 * kSemitone);
  }
  // Entries pass from one instrument to another through the spare, so afterwards instrument i need
  // not use entry i. Hence the loop below marks the entries it meets instead of comparing numbers.
  for (int i : {3, 3, 7, 3, 0}) engine.change_anchor(i, 61);
  bool used[kInstrumentCount + 1] = {};
  for (int i = 0; i < kInstrumentCount; ++i) {
    const ToneSystem* t = engine.instrument(i).tone_system;
    // These are assertions, not expectations: the difference is used as an index into used, so the
    // test has to stop before an access outside its 17 places.
    ASSERT_GE(t - pool, 0);
    ASSERT_LE(t - pool, kInstrumentCount);
    EXPECT_FALSE(used[t - pool]);
    used[t - pool] = true;
  }
  // The loop found 16 different entries, so if the spare is none of them, all 17 are accounted for
  // and none is lost or shared.
  EXPECT_FALSE(used[engine.spare_tone_system() - pool]);
}

}  // namespace
}  // namespace kvar
