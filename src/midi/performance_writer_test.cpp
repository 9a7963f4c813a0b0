// The MIDI file of a performance is checked through an independent
// reader: every file is saved and turned into text by midicsv (Debian
// package midicsv), so a fault of our own writer cannot hide a fault of our
// own reading. The tests skip when midicsv is not installed.
#include "midi/performance_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/declarations.h"
#include "compiler/retuning_tables.h"
#include "engine/engine_performance.h"
#include "files/atomic_file.h"
#include "midi/midi_file.h"
#include "midi/testing/midicsv.h"

namespace kvar {
namespace {

using testing_midi::Output;

std::string TempName() {
  char name[] = "/tmp/kvar_midi_XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return name;
}

// The engine's side played by hand: a test starts and ends notes by key in
// the voice it names, and retunes an instrument; the writer hears them as
// a performance reports them, each sounding note of an instrument retuned
// after a change, a silent note never again.
class KeyReports {
 public:
  explicit KeyReports(PerformanceListener& writer) : writer_(writer) {}
  std::string voice;  // of the notes that start from now on
  ScoreTime now;

  void note_on(int instr, const ToneSystem* tones, int key) {
    NoteId id = ++last_;
    Pitch p = PitchInToneSystem(*tones, key);
    sounding_.push_back(Sounding{id, instr, key, voice, p.silent});
    writer_.note_started(now, id, instr, key, p);
  }
  // The first sounding note of instr on key in the current voice ends.
  void note_off(int instr, int key) {
    for (size_t i = 0; i < sounding_.size(); ++i) {
      Sounding& s = sounding_[i];
      if (s.instr != instr || s.key != key || s.voice != voice) continue;
      NoteId id = s.id;
      sounding_.erase(sounding_.begin() + static_cast<long>(i));
      writer_.note_ended(now, id);
      return;
    }
  }
  void notes_correct(int instr, const ToneSystem* tones) {
    writer_.tone_system_changed(now, instr, *tones);
    for (Sounding& s : sounding_) {
      if (s.instr != instr || s.silent) continue;
      Pitch p = PitchInToneSystem(*tones, s.key);
      s.silent = p.silent;
      writer_.note_retuned(now, s.id, p);
    }
  }
  // The id of the first sounding note of key in the current voice, 0 when none.
  NoteId id_of(int key) const {
    for (const Sounding& s : sounding_)
      if (s.key == key && s.voice == voice) return s.id;
    return 0;
  }

 private:
  struct Sounding {
    NoteId id;
    int instr;
    int key;
    std::string voice;
    bool silent;
  };
  PerformanceListener& writer_;
  NoteId last_ = 0;
  std::vector<Sounding> sounding_;
};

// The writer with the engine's side played by hand (KeyReports) and the
// score's time advanced by the test.
class TestMidi {
 public:
  explicit TestMidi(const ChannelRouting& table,
                    MidiTuningMethod method = MidiTuningMethod::PitchBend,
                    int bend_range = kBendRange)
      : routing(MidiChannelRouting::FromTable(table, true)),
        midi(routing, method, bend_range),
        keys(midi) {}
  MidiChannelRouting routing;  // before the writer, which keeps a reference to it
  PerformanceMidiWriter midi;
  KeyReports keys;

  void note_on(int instr, const ToneSystem* tones, int key, int) {
    keys.note_on(instr, tones, key);
  }
  void note_off(int instr, int key, int) { keys.note_off(instr, key); }
  void notes_correct(int instr, const ToneSystem* tones) { keys.notes_correct(instr, tones); }
  // The articulated part of voice's note on key is over.
  void NoteEnd(const char* voice, int key) {
    std::string current = keys.voice;
    keys.voice = voice;
    NoteId id = keys.id_of(key);
    keys.voice = current;
    if (id != 0) midi.NoteSoundingEnds(keys.now, id);
  }
  void midi_out(const MidiByteList* list) {
    std::vector<uint8_t> bytes;
    for (; list; list = list->next)
      if (list->midi_bytes >= 0 && list->midi_bytes <= 255)
        bytes.push_back(static_cast<uint8_t>(list->midi_bytes));
    midi.midi_out(keys.now, 0, bytes);
  }
  void AddTime(ScoreTime time) { keys.now += time; }
  // Writes the file as the output stage does, once the reader has told
  // where the score ends: whole, through a temporary.
  bool Save(const std::string& name) {
    std::string bytes = FileBytes();
    return !bytes.empty() && WriteFileAtomically(name, bytes);
  }
  std::string FileBytes() {
    midi.ScoreEnds(keys.now);
    return midi.FileBytes();
  }
};

// midicsv's text of the device's file.
std::string Csv(TestMidi& device) {
  std::string name = TempName();
  EXPECT_TRUE(device.Save(name));
  std::string csv = Output("midicsv '" + name + "' 2>&1");
  std::remove(name.c_str());
  return csv;
}

// The lines of the file after its fixed start (header, default tempo and
// bend-range set-up), without the closing lines.
std::string Events(TestMidi& device) { return testing_midi::EventsAfterSetUp(Csv(device)); }

ToneSystem MakeTsys(int anchor, double periodSemitones, std::vector<double> tones) {
  ToneSystem t{};
  t.anchor = static_cast<int16_t>(anchor);
  t.width = static_cast<int16_t>(tones.size());
  t.period = static_cast<int32_t>(std::llround(periodSemitones * 16777216));
  for (size_t p = 0; p < tones.size(); p++)
    t.tone[p] = static_cast<int32_t>(std::llround(tones[p] * 16777216));
  return t;
}

// Just intonation on c: pure thirds and fifths over the anchor 60.
ToneSystem JustC() {
  std::vector<double> tones;
  const double ratios[12] = {1,         16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,
                             45.0 / 32, 3.0 / 2,   8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8};
  for (double r : ratios) tones.push_back(60 + 12 * std::log2(r));
  return MakeTsys(60, 12, tones);
}

ToneSystem Neutral() { return MakeTsys(60, 1, {60}); }

class PerformanceMidiTest : public ::testing::Test {
 protected:
  ChannelRouting channel_routing = {};

  void SetUp() override {
    // The default declaration: input channel 1 to output channels 1 to 16.
    for (auto& row : channel_routing) {
      row[0] = row[1] = 0;
      row[2] = row[3] = -1;
    }
    channel_routing[0][0] = 1;
    channel_routing[0][1] = 16;
  }
};

TEST_F(PerformanceMidiTest, EmptyFileHoldsTempoAndBendRangeOfEveryMelodicChannel) {
  REQUIRE_MIDICSV();
  TestMidi device(channel_routing);
  std::string expected =
      "0, 0, Header, 0, 1, 960\n"
      "1, 0, Start_track\n"
      "1, 0, Tempo, 500000\n";
  for (int c = 0; c < 16; ++c) {
    if (c == 9) continue;  // the drum channel
    std::string ch = std::to_string(c);
    expected += "1, 0, Control_c, " + ch + ", 101, 0\n" + "1, 0, Control_c, " + ch + ", 100, 0\n" +
                "1, 0, Control_c, " + ch + ", 6, 12\n" + "1, 0, Control_c, " + ch + ", 38, 0\n" +
                "1, 0, Control_c, " + ch + ", 101, 127\n" + "1, 0, Control_c, " + ch +
                ", 100, 127\n";
  }
  expected += "1, 0, End_track\n0, 0, End_of_file\n";
  EXPECT_EQ(Csv(device), expected);
}

// A c major triad in just intonation, one voice per note, as the engine
// reports it: each note on its own channel with the bend of its deviation;
// the articulated part ends at 1/5 (768 ticks), the duration at 1/4.
TEST_F(PerformanceMidiTest, JustTriadGetsOneChannelAndOneBendPerNote) {
  REQUIRE_MIDICSV();
  TestMidi device(channel_routing);
  ToneSystem just = JustC();
  const char* voices[3] = {"\x01\x01", "\x01\x02", "\x01\x03"};
  const int keys[3] = {60, 64, 67};
  for (int v = 0; v < 3; ++v) {
    device.keys.voice = voices[v];
    device.note_on(1, &just, keys[v], 0);
  }
  device.AddTime(ScoreTime(1, 5));
  for (int v = 0; v < 3; ++v) device.NoteEnd(voices[v], keys[v]);
  device.AddTime(ScoreTime(1, 20));
  for (int v = 0; v < 3; ++v) {
    device.keys.voice = voices[v];
    device.note_off(1, keys[v], 2);
  }
  // e: 64 - 0.136863 semitones; g: 67 + 0.019550 semitones.
  EXPECT_EQ(Events(device),
            "1, 0, Pitch_bend_c, 0, 8192\n"
            "1, 0, Note_on_c, 0, 60, 100\n"
            "1, 0, Pitch_bend_c, 1, 8099\n"
            "1, 0, Note_on_c, 1, 64, 100\n"
            "1, 0, Pitch_bend_c, 2, 8205\n"
            "1, 0, Note_on_c, 2, 67, 100\n"
            "1, 768, Note_off_c, 0, 60, 64\n"
            "1, 768, Note_off_c, 1, 64, 64\n"
            "1, 768, Note_off_c, 2, 67, 64\n");
}

// What happens to a held note of instrument 1 (key 60, sounding at 60.3)
// when a tone system change re-pitches instrument 1 after 1/8.
TEST_F(PerformanceMidiTest, RepitchOfHeldNote) {
  REQUIRE_MIDICSV();
  struct Case {
    const char* what;
    std::function<void(TestMidi&)> act;
    const char* expected;  // after the note's start
  };
  ToneSystem up = MakeTsys(60, 1, {60.5});
  ToneSystem far = MakeTsys(60, 1, {74.5});
  ToneSystem silent = MakeTsys(60, 1, {0});
  const Case cases[] = {
      {"a new bend on the same channel, no new note-on",
       [&](TestMidi& d) { d.notes_correct(1, &up); },
       "1, 480, Pitch_bend_c, 0, 8533\n"
       "1, 480, Note_off_c, 0, 60, 64\n"},
      {"an unchanged pitch needs no new bend",
       [&](TestMidi& d) {
         ToneSystem same = MakeTsys(60, 1, {60.3});
         d.notes_correct(1, &same);
       },
       "1, 480, Note_off_c, 0, 60, 64\n"},
      {"another instrument's change leaves the note alone",
       [&](TestMidi& d) { d.notes_correct(0, &up); }, "1, 480, Note_off_c, 0, 60, 64\n"},
      {"beyond the bend range the note is struck again at its new semitone",
       [&](TestMidi& d) { d.notes_correct(1, &far); },
       "1, 480, Note_off_c, 0, 60, 64\n"
       "1, 480, Pitch_bend_c, 0, 8533\n"
       "1, 480, Note_on_c, 0, 74, 100\n"
       "1, 480, Note_off_c, 0, 74, 64\n"},
      {"a key made silent stops sounding", [&](TestMidi& d) { d.notes_correct(1, &silent); },
       "1, 480, Note_off_c, 0, 60, 64\n"},
      {"after its articulated part the note is not bent any more",
       [&](TestMidi& d) {
         d.NoteEnd("", 60);
         d.notes_correct(1, &up);
       },
       "1, 480, Note_off_c, 0, 60, 64\n"},
  };
  // The note still sounding at the end is ended when the file is saved.
  for (const Case& c : cases) {
    TestMidi device(channel_routing);
    ToneSystem start = MakeTsys(60, 1, {60.3});
    device.note_on(1, &start, 60, 0);
    device.AddTime(ScoreTime(1, 8));
    c.act(device);
    EXPECT_EQ(
        Events(device),
        std::string("1, 0, Pitch_bend_c, 0, 8397\n1, 0, Note_on_c, 0, 60, 100\n") + c.expected)
        << c.what;
  }
}

// A chord whose last note retunes the first ones at the instant they start:
// they start at their new pitch, as the written score has them, and do not
// slide at their attack. Later re-pitches are bends again.
TEST_F(PerformanceMidiTest, RepitchAtTheStartSetsTheStartingBend) {
  REQUIRE_MIDICSV();
  TestMidi device(channel_routing);
  ToneSystem start = MakeTsys(60, 1, {60.3});
  ToneSystem up = MakeTsys(60, 1, {60.5});
  ToneSystem far = MakeTsys(60, 1, {74.25});
  ToneSystem farther = MakeTsys(60, 1, {74.5});
  device.note_on(1, &start, 60, 0);
  device.notes_correct(1, &up);
  device.AddTime(ScoreTime(1, 8));
  device.notes_correct(1, &far);      // struck again at its new semitone ...
  device.notes_correct(1, &farther);  // ... which starts there at once
  device.AddTime(ScoreTime(1, 8));
  device.notes_correct(1, &far);
  EXPECT_EQ(Events(device),
            "1, 0, Pitch_bend_c, 0, 8533\n"
            "1, 0, Note_on_c, 0, 60, 100\n"
            "1, 480, Note_off_c, 0, 60, 64\n"
            "1, 480, Pitch_bend_c, 0, 8533\n"
            "1, 480, Note_on_c, 0, 74, 100\n"
            "1, 960, Pitch_bend_c, 0, 8363\n"
            "1, 960, Note_off_c, 0, 74, 64\n");
}

TEST_F(PerformanceMidiTest, ChannelsRotateAndANoteSharesWhenNoneIsFree) {
  REQUIRE_MIDICSV();
  TestMidi device(channel_routing);
  ToneSystem neutral = Neutral();
  // Two notes one after the other: the second takes the next channel, so
  // the first can ring out on its own.
  device.keys.voice = "a";
  device.note_on(1, &neutral, 40, 0);
  device.AddTime(ScoreTime(1, 8));
  device.note_off(1, 40, 2);
  device.note_on(1, &neutral, 41, 0);
  device.note_off(1, 41, 2);
  // Sixteen notes at once on fifteen channels: the sixteenth shares the
  // channel of another note at its bend (of those with fewest notes, the
  // first of the pool) and ends no note: every note-off comes after the
  // last note-on. The drum channel 9 stays unused.
  for (int k = 0; k < 16; ++k) {
    device.keys.voice = k % 2 ? "b" : "c";
    device.note_on(1, &neutral, 50 + k, 0);
  }
  std::string events = Events(device);
  EXPECT_NE(events.find("1, 0, Note_on_c, 0, 40, 100\n"
                        "1, 480, Note_off_c, 0, 40, 64\n"
                        "1, 480, Pitch_bend_c, 1, 8192\n"
                        "1, 480, Note_on_c, 1, 41, 100\n"
                        "1, 480, Note_off_c, 1, 41, 64\n"
                        "1, 480, Pitch_bend_c, 2, 8192\n"
                        "1, 480, Note_on_c, 2, 50, 100\n"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find("1, 480, Note_on_c, 1, 64, 100\n"
                        "1, 480, Note_on_c, 0, 65, 100\n"
                        "1, 480, Note_off_c, 2, 50, 64\n"),
            std::string::npos)
      << events;
  EXPECT_GT(events.find("Note_off_c, 2, 50"), events.rfind("Note_on_c")) << events;
  EXPECT_EQ(device.midi.Shared().count, 1u);
  EXPECT_EQ(device.midi.Shared().first_tick, 480u);
  EXPECT_EQ(device.midi.Shared().largest_cents, 0);
  EXPECT_EQ(events.find(", 9, "), std::string::npos) << events;
}

TEST_F(PerformanceMidiTest, NotesPlayOnTheChannelsOfTheirBox) {
  REQUIRE_MIDICSV();
  channel_routing[2][0] = 9;
  channel_routing[2][1] = 11;
  TestMidi device(channel_routing);
  ToneSystem neutral = Neutral();
  for (int k = 0; k < 3; ++k) {
    device.keys.voice = k == 0 ? "x" : k == 1 ? "y" : "z";
    device.note_on(2, &neutral, 60 + k, 0);
  }
  // Three notes on two channels: the third shares channel 8 at its bend.
  EXPECT_EQ(Events(device),
            "1, 0, Pitch_bend_c, 8, 8192\n"
            "1, 0, Note_on_c, 8, 60, 100\n"
            "1, 0, Pitch_bend_c, 10, 8192\n"
            "1, 0, Note_on_c, 10, 61, 100\n"
            "1, 0, Note_on_c, 8, 62, 100\n"
            "1, 0, Note_off_c, 8, 60, 64\n"
            "1, 0, Note_off_c, 10, 61, 64\n"
            "1, 0, Note_off_c, 8, 62, 64\n");
}

TEST_F(PerformanceMidiTest, SilentAndOutOfRangeKeysSoundNothing) {
  REQUIRE_MIDICSV();
  TestMidi device(channel_routing);
  ToneSystem holes = MakeTsys(60, 2, {60, 0});
  ToneSystem neutral = Neutral();
  device.note_on(1, &holes, 61, 0);     // silent position
  device.note_on(1, &neutral, 128, 0);  // above MIDI's keys
  device.note_on(1, &neutral, -1, 0);
  device.note_off(1, 61, 2);
  device.NoteEnd("", 128);
  EXPECT_EQ(Events(device), "");
}

TEST_F(PerformanceMidiTest, MidiOutBytesBecomeEventsAtTheirTime) {
  REQUIRE_MIDICSV();
  const struct {
    std::vector<int> bytes;
    const char* expected;
  } cases[] = {
      {{0xC3, 5}, "1, 240, Program_c, 3, 5\n"},
      // running status: the second pair reuses the note-on status
      {{0x90, 60, 100, 62, 90}, "1, 240, Note_on_c, 0, 60, 100\n1, 240, Note_on_c, 0, 62, 90\n"},
      {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, "1, 240, System_exclusive, 5, 126, 127, 9, 1, 247\n"},
      // bytes that form no complete message are kept as they are
      {{60, 1}, "1, 240, System_exclusive_packet, 2, 60, 1\n"},
      {{0xB0, 7}, "1, 240, System_exclusive_packet, 2, 176, 7\n"},
      {{0xF0, 1, 2}, "1, 240, System_exclusive_packet, 3, 240, 1, 2\n"},
      {{0xFF, 0xB1, 7, 100, 0x90},
       "1, 240, System_exclusive_packet, 1, 255\n1, 240, Control_c, 1, 7, 100\n"
       "1, 240, System_exclusive_packet, 1, 144\n"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    std::vector<MidiByteList> list(c.bytes.size());
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      list[i].midi_bytes = c.bytes[i];
      list[i].next = i + 1 < c.bytes.size() ? &list[i + 1] : nullptr;
    }
    TestMidi device(channel_routing);
    device.AddTime(ScoreTime(1, 16));
    device.midi_out(c.bytes.empty() ? nullptr : &list[0]);
    EXPECT_EQ(Events(device), c.expected) << c.expected;
  }
}

// With tuning messages the notes of one tuning program share a channel
// while their keys differ: each key is tuned before it sounds.
TEST_F(PerformanceMidiTest, TuningMessagesTuneTheEnginesKeys) {
  REQUIRE_MIDICSV();
  TestMidi device(channel_routing, MidiTuningMethod::TuningMessages);
  ToneSystem just = JustC();
  const char* voices[2] = {"\x01\x01", "\x01\x02"};
  const int keys[2] = {60, 64};
  for (int v = 0; v < 2; ++v) {
    device.keys.voice = voices[v];
    device.note_on(1, &just, keys[v], 0);
  }
  device.AddTime(ScoreTime(1, 4));
  // The anchor moves to 61: the held keys take the pitches of other
  // places, c 58.882687 and e 63.156413 semitones (as the GUIDO writer writes them).
  ToneSystem moved = JustC();
  moved.anchor = 61;
  device.notes_correct(1, &moved);
  device.notes_correct(1, &moved);  // nothing changed: nothing sent
  // No bend range is set up; the events begin with the first note.
  EXPECT_EQ(Csv(device),
            "0, 0, Header, 0, 1, 960\n"
            "1, 0, Start_track\n"
            "1, 0, Tempo, 500000\n"
            "1, 0, Control_c, 0, 101, 0\n"
            "1, 0, Control_c, 0, 100, 4\n"
            "1, 0, Control_c, 0, 6, 0\n"
            "1, 0, Control_c, 0, 101, 0\n"
            "1, 0, Control_c, 0, 100, 3\n"
            "1, 0, Control_c, 0, 6, 1\n"
            "1, 0, Control_c, 0, 101, 127\n"
            "1, 0, Control_c, 0, 100, 127\n"
            "1, 0, System_exclusive, 11, 127, 127, 8, 2, 1, 1, 60, 60, 0, 0, 247\n"
            "1, 0, Note_on_c, 0, 60, 100\n"
            "1, 0, System_exclusive, 11, 127, 127, 8, 2, 1, 1, 64, 63, 110, 62, 247\n"
            "1, 0, Note_on_c, 0, 64, 100\n"
            "1, 960, System_exclusive, 11, 127, 127, 8, 2, 1, 1, 60, 58, 112, 126, 247\n"
            "1, 960, System_exclusive, 11, 127, 127, 8, 2, 1, 1, 64, 63, 20, 3, 247\n"
            "1, 960, Note_off_c, 0, 60, 64\n"
            "1, 960, Note_off_c, 0, 64, 64\n"
            "1, 960, End_track\n"
            "0, 0, End_of_file\n");
}

TEST_F(PerformanceMidiTest, LongPausesAreBridged) {
  REQUIRE_MIDICSV();
  TestMidi device(channel_routing);
  ToneSystem neutral = Neutral();
  device.AddTime(ScoreTime(100000, 1));  // 384000000 ticks: more than one delta holds
  device.note_on(1, &neutral, 60, 0);
  EXPECT_EQ(Events(device),
            "1, 268435455, Text_t, \"\"\n"
            "1, 384000000, Pitch_bend_c, 0, 8192\n"
            "1, 384000000, Note_on_c, 0, 60, 100\n"
            "1, 384000000, Note_off_c, 0, 60, 64\n");
}

// A file ends at kMidiLastTick: an event there is written (bridged by
// eight empty text events at most), one past it makes the whole file too
// long, which is refused rather than bridged (a tiny <divisions> makes a
// note last 10^18 quarter notes, billions of events).
TEST_F(PerformanceMidiTest, AFileEndsAtTheLastTickPlayersCount) {
  auto pitch = [](double semitones) {
    Pitch p;
    p.silent = false;
    p.units = std::llround(semitones * Pitch::kUnitsPerSemitone);
    return p;
  };
  const ScoreTime last(int64_t(kMidiLastTick), 4 * kMidiTicksPerQuarter);
  TestMidi within(channel_routing);
  within.midi.note_started(ScoreTime(0), 1, 0, 60, pitch(60));
  within.midi.note_ended(last, 1);
  std::string bytes = within.FileBytes();
  EXPECT_FALSE(within.midi.TooLong());
  MidiFile file;
  MidiFileFault fault;
  ASSERT_TRUE(ReadMidiFile(bytes, file, fault));
  EXPECT_EQ(file.tracks[0].events.back().tick, kMidiLastTick);
  EXPECT_LT(bytes.size(), 500u);

  for (ScoreTime past : {ScoreTime(int64_t(kMidiLastTick) + 1, 4 * kMidiTicksPerQuarter),
                         ScoreTime(int64_t(1) << 62)}) {
    TestMidi beyond(channel_routing);
    beyond.midi.note_started(ScoreTime(0), 1, 0, 60, pitch(60));
    beyond.midi.note_ended(past, 1);
    beyond.midi.note_started(past, 2, 0, 62, pitch(62));
    EXPECT_TRUE(beyond.FileBytes().empty());
    EXPECT_TRUE(beyond.midi.TooLong());
    std::string name = TempName();
    std::remove(name.c_str());
    EXPECT_FALSE(beyond.Save(name));
    struct stat info;
    EXPECT_NE(stat(name.c_str(), &info), 0);
  }
}

// The file's clock is the exact score time of the reports, and of the
// reader's calls for the articulated ends the reports do not carry. 1/3 of a whole note is
// 1280 ticks; a report earlier than one already written is written at the
// latest time, never before it.
TEST_F(PerformanceMidiTest, ReportTimesAreTheClock) {
  REQUIRE_MIDICSV();
  TestMidi device(channel_routing);
  auto pitch = [](double semitones) {
    Pitch p;
    p.silent = false;
    p.units = std::llround(semitones * Pitch::kUnitsPerSemitone);
    return p;
  };
  device.midi.note_started(ScoreTime(1, 3), 1, 0, 60, pitch(60));
  device.midi.note_retuned(ScoreTime(1, 2), 1, pitch(60.5));
  device.midi.NoteSoundingEnds(ScoreTime(3, 5), 1);
  device.midi.note_ended(ScoreTime(1), 1);
  device.midi.note_started(ScoreTime(1, 2), 2, 0, 64, pitch(64));
  device.midi.NoteSoundingEnds(ScoreTime(1, 4), 99);  // earlier: the clock stays
  device.midi.note_ended(ScoreTime(5, 4), 2);
  EXPECT_EQ(Events(device),
            "1, 1280, Pitch_bend_c, 0, 8192\n"
            "1, 1280, Note_on_c, 0, 60, 100\n"
            "1, 1920, Pitch_bend_c, 0, 8533\n"
            "1, 2304, Note_off_c, 0, 60, 64\n"
            "1, 3840, Pitch_bend_c, 1, 8192\n"
            "1, 3840, Note_on_c, 1, 64, 100\n"
            "1, 4800, Note_off_c, 1, 64, 64\n");
}

// The writer finds each note by its id among all the keys the engine
// holds (a chord of 100,000 notes holds them all): notes end in any order,
// notes sharing a channel end with their own note-off, and an id a reader
// uses twice names its notes in the order they started (the second shares
// the first's channel and keeps its bend when retuned).
TEST_F(PerformanceMidiTest, NotesAreFoundByIdAmongManyHeldOnes) {
  REQUIRE_MIDICSV();
  channel_routing[0][1] = 3;  // box 0 plays on channels 0 to 2
  TestMidi device(channel_routing);
  auto pitch = [](double semitones) {
    Pitch p;
    p.silent = false;
    p.units = std::llround(semitones * Pitch::kUnitsPerSemitone);
    return p;
  };
  for (NoteId id = 1; id <= 5; ++id)
    device.midi.note_started(ScoreTime(0), id, 0, 59 + int(id), pitch(59 + int(id)));
  device.midi.note_ended(ScoreTime(1, 4), 4);
  device.midi.note_ended(ScoreTime(1, 4), 1);
  device.midi.NoteSoundingEnds(ScoreTime(1, 4), 5);
  device.midi.note_retuned(ScoreTime(1, 2), 3, pitch(62.5));
  device.midi.note_started(ScoreTime(1, 2), 6, 0, 65, pitch(65));
  device.midi.note_started(ScoreTime(1, 2), 6, 0, 66, pitch(66));
  device.midi.note_ended(ScoreTime(3, 4), 6);
  device.midi.note_retuned(ScoreTime(3, 4), 6, pitch(66.25));
  EXPECT_EQ(Events(device),
            "1, 0, Pitch_bend_c, 0, 8192\n"
            "1, 0, Note_on_c, 0, 60, 100\n"
            "1, 0, Pitch_bend_c, 1, 8192\n"
            "1, 0, Note_on_c, 1, 61, 100\n"
            "1, 0, Pitch_bend_c, 2, 8192\n"
            "1, 0, Note_on_c, 2, 62, 100\n"
            "1, 0, Note_on_c, 0, 63, 100\n"
            "1, 0, Note_on_c, 1, 64, 100\n"
            "1, 960, Note_off_c, 0, 63, 64\n"
            "1, 960, Note_off_c, 0, 60, 64\n"
            "1, 960, Note_off_c, 1, 64, 64\n"
            "1, 1920, Pitch_bend_c, 2, 8533\n"
            "1, 1920, Pitch_bend_c, 0, 8192\n"
            "1, 1920, Note_on_c, 0, 65, 100\n"
            "1, 1920, Note_on_c, 0, 66, 100\n"
            "1, 2880, Note_off_c, 0, 65, 64\n"
            "1, 2880, Note_off_c, 1, 61, 64\n"
            "1, 2880, Note_off_c, 2, 62, 64\n"
            "1, 2880, Note_off_c, 0, 66, 64\n");
}

// As an MPE zone: the configuration message (RPN 6, 15 members) on
// channel 1, then the members' bend range (2 semitones unless told); each
// note alone on a member channel, the member released longest ago taken
// first; programs on the manager channel; a chord of 20 notes shares by
// the rule of pitch bend and is counted.
TEST_F(PerformanceMidiTest, MpeGivesEachNoteAMemberChannel) {
  REQUIRE_MIDICSV();
  TestMidi device(channel_routing, MidiTuningMethod::Mpe, 2);
  ToneSystem just = JustC();
  device.midi.NoteSound(1, 73, 90);
  device.note_on(0, &just, 64, 0);  // id 1: e, 13.69 cents low
  device.AddTime(ScoreTime(1, 4));
  device.note_off(0, 64, 0);
  device.note_on(0, &just, 67, 0);  // the next member: 1 was released last
  std::string csv = Csv(device);
  std::string setup =
      "1, 0, Control_c, 0, 101, 0\n1, 0, Control_c, 0, 100, 6\n1, 0, Control_c, 0, 6, 15\n"
      "1, 0, Control_c, 0, 101, 127\n1, 0, Control_c, 0, 100, 127\n";
  for (int c = 1; c < 16; ++c) {
    std::string ch = std::to_string(c);
    setup += "1, 0, Control_c, " + ch + ", 101, 0\n1, 0, Control_c, " + ch + ", 100, 0\n" +
             "1, 0, Control_c, " + ch + ", 6, 2\n1, 0, Control_c, " + ch + ", 38, 0\n" +
             "1, 0, Control_c, " + ch + ", 101, 127\n1, 0, Control_c, " + ch + ", 100, 127\n";
  }
  EXPECT_NE(csv.find("1, 0, Tempo, 500000\n" + setup), std::string::npos) << csv;
  // e at 64 - 0.136863 semitones: a bend of 8192 - 0.136863 * 4096.
  EXPECT_EQ(Events(device),
            "1, 0, Program_c, 0, 73\n"
            "1, 0, Pitch_bend_c, 1, 7631\n"
            "1, 0, Note_on_c, 1, 64, 90\n"
            "1, 960, Note_off_c, 1, 64, 64\n"
            "1, 960, Pitch_bend_c, 2, 8272\n"
            "1, 960, Note_on_c, 2, 67, 100\n"
            "1, 960, Note_off_c, 2, 67, 64\n");
  EXPECT_EQ(device.midi.Shared().count, 0u);

  TestMidi chord(channel_routing, MidiTuningMethod::Mpe);
  ToneSystem neutral = Neutral();
  for (int k = 0; k < 20; ++k) {
    chord.keys.voice = std::string(1, char('a' + k));
    chord.note_on(0, &neutral, 40 + k, 0);
  }
  std::string events = Events(chord);
  EXPECT_EQ(events.find("Note_on_c, 0,"), std::string::npos) << events;
  EXPECT_EQ(chord.midi.Shared().count, 5u);
  for (int c = 1; c < 16; ++c)
    EXPECT_NE(events.find("Note_on_c, " + std::to_string(c) + ","), std::string::npos) << c;
}

// A device at the name is never replaced (the writer replaces files whole,
// and /dev/full would be gone for everybody), so a FIFO stands in for it.
TEST_F(PerformanceMidiTest, UnwritableFileIsRefused) {
  TestMidi device(channel_routing);
  EXPECT_FALSE(device.Save("/nonexistent-dir/x.mid"));
  char folder[] = "/tmp/kvar_midi_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string fifo = std::string(folder) + "/x.mid";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(device.Save(fifo));
  struct stat info;
  EXPECT_TRUE(lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
  unlink(fifo.c_str());
  EXPECT_EQ(rmdir(folder), 0);  // nothing else was left there
}

}  // namespace
}  // namespace kvar
