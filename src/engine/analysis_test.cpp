// Tests of the input analysis: score notes reaching the device with the
// pitch in force, sounding keys and patterns, harmony trigger order and
// shifts, computer keys with and without "&", MIDI byte sequences.
#include "engine/engine.h"
#include "engine/engine_test_util.h"

namespace kvar {
namespace {

using testing_util::EngineFixture;
using testing_util::equal_tempered12;
using testing_util::pattern_text;
using testing_util::RecordingDevice;
using testing_util::tone_system_text;

constexpr int32_t kSemitone = kUnitsPerSemitone;

class Analysis : public EngineFixture {
 protected:
  std::string held_keys(int instr) {
    std::string s;
    for (int i = 0; i < engine.instrument(instr).sounding_key_count; ++i)
      s += (i ? " " : "") + std::to_string(engine.instrument(instr).sounding_keys[i]);
    return s;
  }
  // A tone system one quarter tone above the 12-tone system.
  ToneSystem quarter_tone_higher() {
    ToneSystem t = equal_tempered12();
    for (int p = 0; p < 12; ++p) t.tone[p] += kSemitone / 4;
    return t;
  }
};

TEST_F(Analysis, NotesReachTheDeviceOfTheirBox) {
  *engine.instrument(5).tone_system = equal_tempered12();
  engine.instrument(5).tone_system->tone[1] = 61 * kSemitone + kSemitone / 2;
  engine.play_score_note(0, 61, 0);
  engine.play_score_note(5, 61, 0);
  EXPECT_EQ(engine.midi_instrument, 5);
  engine.play_score_note(5, 61, 2);
  engine.play_score_note(0, 61, 2);
  EXPECT_EQ(device.take(),
            "NoteOn 0 key 61 at 61 velo 0\n"
            "NoteOn 5 key 61 at 61.500000 velo 0\n"
            "NoteOff 5 key 61 velo 2\n"
            "NoteOff 0 key 61 velo 2\n");
  EXPECT_EQ(engine.midi_instrument, 0);
}

TEST_F(Analysis, ARetuningOfOneBoxRepitchesOnlyThatBox) {
  // The key 64 on box 0 fires a harmony trigger whose tone system applies to
  // the note itself, and the device is asked to re-pitch box 0 only.
  harmony_trigger(&harmony_triggers[0], "H", 0, comparison_pattern("000020000000"), -1, -1,
                  tone_system_action("HOCH", quarter_tone_higher()));
  harmony_trigger(&harmony_triggers[3], "H", 0, comparison_pattern("000020000000"), -1, -1,
                  tone_system_action("HOCH", quarter_tone_higher()));
  for (int i : {0, 3}) *engine.instrument(i).tone_system = equal_tempered12();
  engine.play_score_note(3, 60, 0);
  device.take();
  engine.play_score_note(0, 64, 0);
  EXPECT_EQ(take_log(), "\n  Action: #1 : HOCH");
  EXPECT_EQ(device.take(), "NotesCorrect 0 " + tone_system_text(quarter_tone_higher()) +
                               "\nNoteOn 0 key 64 at 64.250000 velo 0\n");
  EXPECT_EQ(tone_system_text(*engine.instrument(3).tone_system),
            tone_system_text(equal_tempered12()));
}

TEST_F(Analysis, SoundingKeysAndPattern) {
  *engine.instrument(2).tone_system = equal_tempered12();
  engine.add_key(64, 0, 2, 2);
  engine.add_key(64, 0, 2, 2);
  engine.add_key(47, 0, 2, 2);  // below the anchor: position 11
  engine.add_key(72, 0, 2, 2);
  EXPECT_EQ(held_keys(2), "64 64 47 72");
  EXPECT_EQ(pattern_text(engine, 2), "1 0 0 0 2 0 0 0 0 0 0 1");
  EXPECT_EQ(engine.lowest_key(2), 47);
  EXPECT_EQ(engine.highest_key(2), 72);
  engine.delete_key(64, 0, 2, 2);  // the last key takes the place of the first 64
  EXPECT_EQ(held_keys(2), "72 64 47");
  EXPECT_EQ(pattern_text(engine, 2), "1 0 0 0 1 0 0 0 0 0 0 1");
  engine.delete_key(50, 0, 2, 2);  // not held: no change, the device ignores it
  EXPECT_EQ(held_keys(2), "72 64 47");
  engine.delete_key(72, 0, 2, 2);
  engine.delete_key(64, 0, 2, 2);
  engine.delete_key(47, 0, 2, 2);
  EXPECT_EQ(held_keys(2), "");
  EXPECT_EQ(engine.lowest_key(2), 9999);
  EXPECT_EQ(engine.highest_key(2), 0);
}

TEST_F(Analysis, KeysBeyondSixtyFourAreNotHeldButStillSound) {
  for (int k = 0; k < kMaxSoundingKeys; ++k) engine.add_key(k, 0, 1, 1);
  // A harmony trigger that would fire on any change of the held keys.
  harmony_trigger(&harmony_triggers[1], "H", 2, nullptr, 0, 0,
                  new_action("IMMER", action_midi_out));
  device.take();
  engine.add_key(100, 0, 1, 1);
  EXPECT_EQ(engine.instrument(1).sounding_key_count, kMaxSoundingKeys);
  EXPECT_EQ(engine.instrument(1).pattern.count[0], kMaxSoundingKeys);
  EXPECT_EQ(take_log(), "");
  EXPECT_EQ(device.take(), "NoteOn 1 key 100 at 100 velo 0\n");
  engine.delete_key(100, 0, 1, 1);
  EXPECT_EQ(engine.instrument(1).sounding_key_count, kMaxSoundingKeys);
  EXPECT_EQ(take_log(), "");
  EXPECT_EQ(device.take(), "NoteOff 1 key 100 velo 0\n");
  // A held key released fires as usual.
  engine.delete_key(5, 0, 1, 1);
  EXPECT_EQ(engine.instrument(1).sounding_key_count, kMaxSoundingKeys - 1);
  EXPECT_EQ(take_log(), "\n  Action: #2 : IMMER");
}

TEST_F(Analysis, BoxesOutsideTheEngineSoundUnretunedAndHugeKeysAreIgnored) {
  engine.play_score_note(20, 61, 0);
  engine.play_score_note(-3, 62, 0);
  engine.play_score_note(20, 61, 2);
  engine.play_score_note(0, 40000, 0);  // no 16-bit key: nothing, never key 40000 - 65536
  engine.play_score_note(0, -40000, 2);
  EXPECT_EQ(engine.instrument(0).sounding_key_count, 0);
  EXPECT_EQ(
      device.take(),
      "NoteOn 20 key 61 at 61 velo 0\nNoteOn -3 key 62 at 62 velo 0\nNoteOff 20 key 61 velo 2\n");
  EXPECT_EQ(engine.midi_instrument, 0);
}

TEST_F(Analysis, HarmonyTriggerOrderAndConditions) {
  // Global triggers: C major with pre-key C, then C major without conditions;
  // hooked local triggers: a default trigger, C major, another default.
  Pattern* major = comparison_pattern("211121121111");  // exactly a major triad
  harmony_trigger(&harmony_triggers[0], "G1", 0, major, 0, 4,
                  new_action("DUR_C_BIS_E", action_midi_out), true);
  harmony_trigger(&harmony_triggers[0], "G2", 0, major, -1, -1, new_action("DUR", action_midi_out),
                  true);
  harmony_trigger(&local_harmony[0], "L", 2, nullptr, 0, 0, new_action("SONST1", action_midi_out));
  harmony_trigger(&local_harmony[0], "L", 0, major, -1, -1,
                  new_action("LOKAL_DUR", action_midi_out));
  harmony_trigger(&local_harmony[0], "L", 2, nullptr, 0, 0, new_action("SONST2", action_midi_out));
  engine.execute_actions(0, logic_action("L", 0, tone_system_action("T", equal_tempered12())));
  take_log();
  struct Row {
    std::vector<int> presses;
    std::string log;
  };
  const Row rows[] = {
      // c e g with c lowest and e highest: the first global trigger.
      {{60, 67, 76}, "\n  Action: #1 : DUR_C_BIS_E"},
      // c e g with g highest: the second, conditionless one wins over the local one.
      {{60, 64, 67}, "\n  Action: #1 : DUR"},
      // No harmony matches: both default triggers fire, in order.
      {{60, 64}, "\n  Action: #1 : SONST1\n  Action: #1 : SONST2"},
  };
  for (const Row& r : rows) {
    engine.reset();
    *engine.instrument(0).tone_system = equal_tempered12();
    engine.execute_actions(0, logic_action("L", 0, nullptr));
    for (size_t i = 0; i + 1 < r.presses.size(); ++i) engine.add_key(r.presses[i], 0, 0, 0);
    take_log();
    engine.add_key(r.presses.back(), 0, 0, 0);
    EXPECT_EQ(take_log(), r.log) << r.presses.size();
  }
  // A release can fire too: c e g b holds no major triad, c e g does.
  engine.add_key(67, 0, 0, 0);
  EXPECT_EQ(take_log(), "\n  Action: #1 : DUR");
  engine.add_key(71, 0, 0, 0);
  EXPECT_EQ(take_log(), "\n  Action: #1 : SONST1\n  Action: #1 : SONST2");
  engine.delete_key(71, 0, 0, 0);
  EXPECT_EQ(take_log(), "\n  Action: #1 : DUR");
}

TEST_F(Analysis, WithNoKeySoundingAPatternWithoutRequiredKeysMatches) {
  *engine.instrument(0).tone_system = equal_tempered12();
  engine.add_key(62, 0, 0, 0);
  harmony_trigger(&harmony_triggers[0], "LEER", 0, comparison_pattern("111111111111"), -1, -1,
                  new_action("LEER", action_midi_out));
  engine.delete_key(62, 0, 0, 0);
  EXPECT_EQ(take_log(), "\n  Action: #1 : LEER");
}

TEST_F(Analysis, CompareHarmonyWrapsAtTheWidth) {
  // Entry j of the comparison meets position (start + j) mod width of the
  // run-time pattern: 2 needs a sounding position, 1 a silent one, 0 either.
  struct Row {
    int width, start;
    const char* runtime;
    const char* comparison;
    int expected;
  };
  const Row rows[] = {
      {12, 0, "100010010000", "200020020000", 1},
      {12, 9, "010010000100", "200020020000", 1},  // a major: c sharp and e after the wrap
      {12, 9, "010010000100", "200030020000", 1},  // any value above 1 needs a key
      {12, 9, "011010000100", "200021020000", 0},  // a forbidden key after the wrap
      {12, 9, "011010000100", "200020020000", 1},  // the same key, not forbidden
      {12, 11, "010000000001", "202000000000", 1},
      {12, 11, "010000000001", "212000000000", 1},
      {12, 11, "110000000001", "212000000000", 0},
      {7, 5, "0010010", "2000200", 1},
      {7, 5, "0010010", "2200000", 0},
      {7, 5, "0010010", "200020002", 1},  // entries beyond the width are not looked at
  };

  for (const Row& r : rows) {
    Pattern runtime{}, comparison{};
    for (int i = 0; r.runtime[i]; ++i) runtime.count[i] = static_cast<int16_t>(r.runtime[i] - '0');
    for (int i = 0; r.comparison[i]; ++i)
      comparison.count[i] = static_cast<int16_t>(r.comparison[i] - '0');
    EXPECT_EQ(Engine::compare_harmony(r.width, r.start, &runtime, &comparison), r.expected)
        << r.width << " " << r.start << " " << r.runtime << " " << r.comparison;
  }
}

TEST_F(Analysis, HarmonyFormTakesTheFirstMatchingShiftAtAnyWidth) {
  // Widths up to 64 are compared as bit sets, wider ones entry by entry;
  // both must pick the first shift that compare_harmony accepts.
  uint32_t random_state = 12345;
  auto next_random = [&random_state]() {
    random_state = random_state * 1103515245u + 12345u;
    return (random_state >> 16) & 0x7fff;
  };
  for (int b : {1, 5, 12, 63, 64, 65, 71}) {
    ToneSystem t{};
    t.anchor = 60;
    t.width = static_cast<int16_t>(b);
    t.period = b * kSemitone;
    for (int p = 0; p < b; ++p) t.tone[p] = (20 + p) * kSemitone;  // within 32 bits at every width
    for (int round = 0; round < 300; ++round) {
      engine.reset();
      harmony_triggers[0] = nullptr;
      *engine.instrument(0).tone_system = t;
      std::string pattern_text;
      // About two keys that must sound and two that must not, at any width.
      const unsigned divisor = b < 8 ? 8 : static_cast<unsigned>(b);
      for (int j = 0; j < b; ++j) {
        unsigned r = next_random() % divisor;
        pattern_text += r < 2 ? '2' : r < 4 ? '1' : '0';
      }
      harmony_trigger(&harmony_triggers[0], "F", 1, comparison_pattern(pattern_text), -1, -1,
                      new_action("F", action_midi_out));
      Pattern& runtime = engine.instrument(0).pattern;
      for (int p = 0; p < b; ++p)
        runtime.count[p] = static_cast<int16_t>(next_random() % 3 == 0 ? 1 : 0);
      // Twice: the second time with the comparison pattern changed in
      // place, which nothing kept from the first time may hide.
      for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
          Pattern* p = harmony_triggers[0]->pattern;
          p->count[next_random() % b] = static_cast<int16_t>(next_random() % 3);
        }
        int expected = -1;
        for (int s = 0; s < b && expected < 0; ++s)
          if (Engine::compare_harmony(b, s, &runtime, harmony_triggers[0]->pattern)) expected = s;
        engine.instrument(0).distance = -1;
        engine.analyse_harmony(0, &runtime);
        EXPECT_EQ(engine.instrument(0).distance, expected)
            << "width " << b << " round " << round << " " << pass;
        EXPECT_EQ(take_log(), expected >= 0 ? "\n  Action: #1 : F" : "")
            << "width " << b << " round " << round << " " << pass;
      }
    }
  }
}

TEST_F(Analysis, RememberedWalksFireAsTheWalkDoes) {
  // Fixed tables whose lists hold only harmonies and harmony forms: their
  // walks are remembered by the sounding positions. An engine that walks
  // the same lists every time (tables not fixed) must fire the same
  // triggers at the same shifts, with the same pitches, while chords come
  // again, a local list changes with the active logic and a re-anchoring
  // moves the tone system.
  uint32_t random_state = 777;
  auto next_random = [&random_state]() {
    random_state = random_state * 1103515245u + 12345u;
    return (random_state >> 16) & 0x7fff;
  };
  // A pattern of 12 with the given numbers of keys that must sound (2)
  // and must not (1): the more, the rarer it fits.
  auto pattern = [&](int must, int must_not) {
    std::string text(12, '0');
    for (int n = 0; n < must + must_not;) {
      const unsigned j = next_random() % 12;
      if (text[j] != '0') continue;
      text[j] = n++ < must ? '2' : '1';
    }
    return comparison_pattern(text);
  };
  Action* move =
      value_action("move", action_anchor_relative, ValueRef::parameter(ValueRef::distance), '+');
  harmony_trigger(&harmony_triggers[0], "H", 0, pattern(2, 1), -1, -1,
                  new_action("H", action_midi_out));
  harmony_trigger(&harmony_triggers[0], "F", 1, pattern(3, 2), -1, -1, move);
  harmony_trigger(&local_harmony[0], "L", 1, pattern(2, 0), -1, -1,
                  new_action("L", action_midi_out));
  harmony_trigger(&local_harmony[1], "M", 0, pattern(1, 1), -1, -1,
                  new_action("M", action_midi_out));
  for (int i = 1; i < kInstrumentCount; ++i) harmony_triggers[i] = harmony_triggers[0];
  RetuningTables fixed = tables;
  fixed.lists_fixed = true;
  std::ostringstream fixed_log;
  RecordingDevice fixed_device{fixed_log};
  Engine remembering{fixed, fixed_device};
  for (Engine* e : {&engine, &remembering}) *e->instrument(0).tone_system = equal_tempered12();
  for (int step = 0; step < 4000; ++step) {
    const int logic = static_cast<int>(next_random() % 3) - 1;
    const int key = 48 + static_cast<int>(next_random() % 24);
    const bool press = next_random() % 2 == 0;
    for (Engine* e : {&engine, &remembering}) {
      e->instrument(0).active_logic = logic;
      if (press)
        e->add_key(key, 64, 0, 0);
      else
        e->delete_key(key, 64, 0, 0);
    }
    ASSERT_EQ(remembering.instrument(0).distance, engine.instrument(0).distance) << step;
    ASSERT_EQ(fixed_device.take(), device.take()) << step;
    ASSERT_EQ(fixed_log.str(), log.str()) << step;
  }
  // Every trigger fired now and then.
  for (const char* name : {": H", ": move", ": L", ": M"})
    EXPECT_NE(log.str().find(name), std::string::npos) << name;
}

TEST_F(Analysis, HarmonyFormCountsEveryNonZeroEntryAsSounding) {
  // The sounding positions are gathered several entries at a time; any
  // count but 0 sounds, whatever its bits. The form asks for one sounding
  // key, so the shift is the first sounding position.
  struct Row {
    int width;
    int position;
    int16_t count;
  } rows[] = {
      {4, 3, 1},   {4, 0, 2},       {5, 4, 256},      {8, 6, -1},       {12, 11, INT16_MIN},
      {13, 12, 3}, {32, 17, 0x100}, {33, 32, 0x7FFF}, {64, 63, 0x4000}, {64, 40, -256},
  };
  for (const Row& f : rows) {
    engine.reset();
    harmony_triggers[0] = nullptr;
    ToneSystem t{};
    t.anchor = 60;
    t.width = static_cast<int16_t>(f.width);
    t.period = f.width * kSemitone;
    for (int p = 0; p < f.width; ++p) t.tone[p] = (20 + p) * kSemitone;
    *engine.instrument(0).tone_system = t;
    harmony_trigger(&harmony_triggers[0], "F", 1,
                    comparison_pattern("2" + std::string(f.width - 1, '0')), -1, -1,
                    new_action("F", action_midi_out));
    Pattern& runtime = engine.instrument(0).pattern;
    runtime.count[f.position] = f.count;
    engine.instrument(0).distance = -1;
    engine.analyse_harmony(0, &runtime);
    EXPECT_EQ(engine.instrument(0).distance, f.position)
        << "width " << f.width << " count " << f.count;
    EXPECT_EQ(take_log(), "\n  Action: #1 : F") << "width " << f.width;
  }
}

TEST_F(Analysis, HarmonyFormSetsTheShiftBeforeItsActions) {
  // A major triad at any shift; its action chooses by ABSTAND and moves the
  // anchor to ZENTRUM + 60 (through a case on ZENTRUM).
  Action* by_center =
      case_action("WAHL", ValueRef::parameter(ValueRef::center),
                  {{3, false, value_action("AUF_63", action_anchor_absolute, constant(63))},
                   {0, true, new_action("ANDERS", action_midi_out)}});
  harmony_trigger(&harmony_triggers[0], "F", 1, comparison_pattern("200020020000"), -1, -1,
                  by_center);
  *engine.instrument(0).tone_system = equal_tempered12();
  engine.add_key(63, 0, 0, 0);  // e flat major: shift 3
  engine.add_key(67, 0, 0, 0);
  engine.add_key(70, 0, 0, 0);
  EXPECT_EQ(engine.instrument(0).distance, 3);
  // change_anchor moves ZENTRUM with the anchor: 3 - (63 - 60) = 0.
  EXPECT_EQ(engine.instrument(0).center, 0);
  EXPECT_EQ(take_log(), "\n  Action: #1 : WAHL\n  Action: #1 : AUF_63");
  EXPECT_EQ(engine.instrument(0).tone_system->anchor, 63);
}

TEST_F(Analysis, HarmonyFormKeyConditionsApplyAtTheShift) {
  // Post-key 7 (the fifth) must be the highest key at the shift.
  harmony_trigger(&harmony_triggers[0], "F", 1, comparison_pattern("200020020000"), -1, 7,
                  new_action("QUINTE_OBEN", action_midi_out));
  *engine.instrument(0).tone_system = equal_tempered12();
  for (int k : {62, 66, 69}) engine.add_key(k, 0, 0, 0);  // d major, a highest
  EXPECT_EQ(take_log(), "\n  Action: #1 : QUINTE_OBEN");
  EXPECT_EQ(engine.instrument(0).distance, 2);
  engine.reset();
  *engine.instrument(0).tone_system = equal_tempered12();
  for (int k : {69, 62, 78}) engine.add_key(k, 0, 0, 0);  // d major, f sharp highest
  EXPECT_EQ(take_log(), "");
}

TEST_F(Analysis, ComputerKeys) {
  // Global key A (a logic's own trigger), then hooked instructions A and B.
  key(&key_triggers[4], "LOGIK", 'A', new_action("LOGIK_A", action_midi_out), true);
  key(&local_keys[0], "L", 'A', new_action("ANWEISUNG_A", action_midi_out), false);
  key(&local_keys[0], "L", 'B', new_action("ANWEISUNG_B", action_midi_out), false);
  key(&local_keys[0], "L", '1', new_action("ANWEISUNG_1", action_midi_out), false);
  engine.execute_actions(4, logic_action("L", 0, nullptr));
  take_log();
  engine.key_instrument = 4;
  struct Row {
    int key;
    int kind;  // -1 analyse_key, else the isLogic flag of analyse_key_of_kind
    std::string log;
  };
  const Row rows[] = {
      {'a', -1, "\n  Action: #5 : LOGIK_A"},
      {'A', -1, "\n  Action: #5 : LOGIK_A"},
      {'b', -1, "\n  Action: #5 : ANWEISUNG_B"},
      {'1', -1, "\n  Action: #5 : ANWEISUNG_1"},
      {'c', -1, ""},
      {'a', 0, "\n  Action: #5 : ANWEISUNG_A"},
      {'a', 1, "\n  Action: #5 : LOGIK_A"},
      {'b', 1, ""},
      {'a', 2, ""},
      {0xE4, -1, ""},
  };
  for (const Row& r : rows) {
    if (r.kind < 0)
      engine.analyse_key(r.key);
    else
      engine.analyse_key_of_kind(static_cast<char>(r.key), static_cast<char>(r.kind));
    EXPECT_EQ(take_log(), r.log) << char(r.key) << " " << r.kind;
  }
  // Another instrument has no triggers.
  engine.key_instrument = 5;
  engine.analyse_key('a');
  EXPECT_EQ(take_log(), "");
}

TEST_F(Analysis, AmpersandKeyReachesNothingWhenOnlyALogicHasIt) {
  key(&key_triggers[0], "LOGIK", 'A', new_action("LOGIK_A", action_midi_out), true);
  engine.analyse_key_of_kind('a', 0);
  EXPECT_EQ(take_log(), "");
  EXPECT_EQ(device.take(), "");
}

TEST_F(Analysis, MidiSequences) {
  // On instrument 2: note-on c (0x90 60), controller 7 (0xB0 7), and a
  // longer sequence behind them that never sees the byte on which an earlier
  // trigger completes.
  midi(&midi_triggers[2], "NOTE_C", {0x90, 60}, new_action("NOTE_C", action_midi_out));
  midi(&midi_triggers[2], "REGLER", {0xB0, 7}, new_action("REGLER", action_midi_out));
  MidiTrigger* longer =
      midi(&midi_triggers[2], "LANG", {0x90, 60, 62}, new_action("LANG", action_midi_out));
  struct Row {
    std::vector<int> bytes;
    std::string log;
  };
  const Row rows[] = {
      {{0x92, 60}, "\n  Action: #3 : NOTE_C"},
      {{0x92, 61, 0x92, 60}, "\n  Action: #3 : NOTE_C"},
      {{0x92, 0x92, 60}, "\n  Action: #3 : NOTE_C"},  // a repeated first byte restarts
      {{0xB2, 7}, "\n  Action: #3 : REGLER"},
      {{0x91, 60}, ""},                             // channel 2 is instrument 1
      {{0x92, 60, 60}, "\n  Action: #3 : NOTE_C"},  // the completed scan resets on the next byte
      {{0x92, 0xF8, 60}, ""},                       // a system byte breaks the sequence
      {{-1, 0x92, 300, 60}, "\n  Action: #3 : NOTE_C"},  // no byte values: ignored
      {{0x92, 60, 62}, "\n  Action: #3 : NOTE_C"},
  };
  for (const Row& r : rows) {
    engine.reset_midi_scans();
    engine.midi_instrument = 0;
    for (int b : r.bytes) engine.analyse_midi_byte(b);
    EXPECT_EQ(take_log(), r.log) << r.bytes.size();
  }
  // After 0x92 60 the long sequence still waits for its 60.
  engine.reset_midi_scans();
  engine.analyse_midi_byte(0x92);
  engine.analyse_midi_byte(60);
  EXPECT_EQ(engine.midi_scan(*longer, 2), longer->first_byte + 1);
}

TEST_F(Analysis, MidiStatusBytesSelectTheInstrument) {
  engine.analyse_midi_byte(0x9F);
  EXPECT_EQ(engine.midi_instrument, 15);
  engine.analyse_midi_byte(0x40);
  EXPECT_EQ(engine.midi_instrument, 15);
  engine.analyse_midi_byte(0xF0);
  EXPECT_EQ(engine.midi_instrument, 15);
  engine.analyse_midi_byte(0x80);
  EXPECT_EQ(engine.midi_instrument, 0);
}

}  // namespace
}  // namespace kvar
