// The retuned MIDI file writer, fed by a small stand-in engine: it reports
// each note at its key plus its instrument's offset in cents, and a
// controller 20 of the file (seen as MIDI input) changes that offset,
// re-pitches the sounding notes and sends MIDIOUT bytes. The written file
// is played back by the test decoder; every note's pitch must be the one
// reported, within 0.01 cent for tuning messages and a bend step for bends.
#include "midi/retune_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "midi/testing/midi_files.h"

namespace kvar {
namespace {

using miditest::Bytes;
using miditest::kEnd;
using miditest::Smf;
using miditest::SoundingPitch;

class StandInEngine : public PerformanceInput {
 public:
  explicit StandInEngine(PerformanceListener& l) : listener_(l) {}
  double cents[16] = {};         // offset of each instrument
  std::vector<int> silent_keys;  // keys without a tone

  void type_keys(ScoreTime, int, std::string_view) override {}
  void note_on(ScoreTime time, NoteId id, int instrument, int key, int) override {
    notes_[id] = {instrument, key};
    listener_.note_started(time, id, instrument, key, PitchOf(instrument, key));
  }
  void note_off(ScoreTime time, NoteId id) override {
    notes_.erase(id);
    listener_.note_ended(time, id);
  }
  void midi_in(ScoreTime time, ByteSpan b) override {
    if ((b[0] & 0xF0) == 0xB0 && b[1] == 21) {
      // Key 64 loses its tone.
      silent_keys.push_back(64);
      for (auto& [id, n] : notes_)
        if (n.second == 64) listener_.note_retuned(time, id, PitchOf(n.first, n.second));
      return;
    }
    if ((b[0] & 0xF0) != 0xB0 || b[1] != 20) return;
    int instrument = b[0] & 0x0F;
    cents[instrument] = (b[2] - 64) * 10.0;
    for (auto& [id, n] : notes_)
      if (n.first == instrument) listener_.note_retuned(time, id, PitchOf(n.first, n.second));
    const std::vector<uint8_t> out = {0xB5, 21, b[2], 0xF0, 0x7D, 0x01, 0xF7, 0x99};
    listener_.midi_out(time, instrument, out);
  }

 private:
  Pitch PitchOf(int instrument, int key) const {
    Pitch p;
    for (int k : silent_keys)
      if (k == key) return p;
    p.silent = false;
    // A little more for each key above 60, so that the notes of a chord bend apart.
    double c = cents[instrument] + 2.0 * (key - 60);
    p.units = std::llround((key + c / 100.0) * Pitch::kUnitsPerSemitone);
    return p;
  }
  PerformanceListener& listener_;
  std::map<NoteId, std::pair<int, int>> notes_;
};

MidiChannelRouting Routing(int last) {
  int16_t table[16][4];
  for (auto& row : table) row[0] = 0, row[1] = 0, row[2] = -1, row[3] = -1;
  table[0][0] = 1, table[0][1] = int16_t(last);
  return MidiChannelRouting::FromTable(table, true);
}

struct Conversion {
  MidiFile written;
  std::vector<std::string> warnings;
  SharedChannelNotes shared;
  std::vector<SoundingPitch> reported;
};

Conversion Convert(const std::string& bytes, MidiTuningMethod method, std::vector<int> silent = {},
                   int last = 3) {
  MidiFile in;
  MidiFileFault fault;
  EXPECT_TRUE(ReadMidiFile(bytes, in, fault)) << MidiFileErrorText(fault.error);
  MidiChannelRouting routing = Routing(last);
  MidiRetuneWriter writer(in, routing, method);
  miditest::PitchRecorder recorder(writer, in.ticks_per_quarter);
  StandInEngine engine(recorder);
  engine.cents[0] = 14;
  engine.cents[1] = -31.4;
  engine.silent_keys = silent;
  PlayMidiFile(in, routing, engine, &writer);
  Conversion run;
  EXPECT_TRUE(ReadMidiFile(writer.Bytes(), run.written, fault)) << MidiFileErrorText(fault.error);
  run.warnings = writer.Warnings();
  run.shared = writer.Shared();
  run.reported = recorder.pitches;
  return run;
}

void ExpectSamePitches(const Conversion& run, double tolerance, size_t at_least = 7) {
  std::vector<SoundingPitch> decoded;
  for (const SoundingPitch& p : miditest::DecodePitches(run.written))
    if (p.channel != kDrumChannel) decoded.push_back(p);  // the drums are not retuned
  std::string why;
  EXPECT_TRUE(miditest::SamePitches(decoded, run.reported, tolerance, &why)) << why;
  EXPECT_GE(run.reported.size(), at_least);
}

// Two tracks: a chord on channel 1 retuned while it sounds, a note of
// channel 2 (another instrument, another tuning program), a drum note on
// channel 10, a program and a pedal on channel 1 and a lyric.
std::string TestFile() {
  std::string t0 =
      Bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xC0, 5,    0x00, 0xB0, 64,   127,
             0x00, 0x90, 60,   100,  0x00, 0x90, 64,   100,  0x00, 0x90, 67,   100,  0x60, 0xB0,
             20,   80,   0x60, 0x80, 60,   0,    0x00, 0x80, 64,   0,    0x00, 0x80, 67,   0}) +
      kEnd;
  std::string t1 = Bytes({0x00, 0xFF, 0x05, 0x02, 'l',  'a', 0x10, 0x91, 62,   90, 0x00,
                          0x99, 36,   100,  0x40, 0x81, 62,  0,    0x00, 0x89, 36, 0}) +
                   kEnd;
  return Smf(1, 96, {t0, t1});
}

int Count(const MidiFile& f, int status, int data0 = -1) {
  int n = 0;
  for (const MidiTrack& t : f.tracks)
    for (const MidiEvent& e : t.events)
      if (e.status == status && (data0 < 0 || uint8_t(f.bytes[e.data]) == data0)) ++n;
  return n;
}

TEST(MidiWriterTest, TuningMessagesGiveTheReportedPitches) {
  Conversion run = Convert(TestFile(), MidiTuningMethod::TuningMessages);
  ExpectSamePitches(run, 0.0001);  // 0.01 cent
  EXPECT_TRUE(run.warnings.empty());
  // Tracks, channels, keys and every other event as they were.
  ASSERT_EQ(run.written.tracks.size(), 2u);
  EXPECT_EQ(Count(run.written, 0x90), 3);
  EXPECT_EQ(Count(run.written, 0x91), 1);
  EXPECT_EQ(Count(run.written, 0x99), 1);
  EXPECT_EQ(Count(run.written, 0xC0, 5), 1);
  EXPECT_EQ(Count(run.written, 0xB0, 64), 1);
  EXPECT_EQ(Count(run.written, 0xFF, 'l'), 1);
  // Tuning program selected on the two retuned channels, never on 10.
  EXPECT_EQ(Count(run.written, 0xB0, 100), 3);  // RPN 4, RPN 3, none
  EXPECT_EQ(Count(run.written, 0xB1, 100), 3);
  EXPECT_EQ(Count(run.written, 0xB9, 100), 0);
  // The MIDIOUT bytes: a controller, a sysex and a stray byte.
  EXPECT_EQ(Count(run.written, 0xB5, 21), 1);
  EXPECT_EQ(Count(run.written, 0xF0, 0x7D), 1);
  EXPECT_EQ(Count(run.written, 0xF7, 0x99), 1);
}

TEST(MidiWriterTest, PitchBendGivesTheReportedPitches) {
  Conversion run = Convert(TestFile(), MidiTuningMethod::PitchBend);
  ExpectSamePitches(run, 2.0 * kBendRange / 16384 + 1e-9);  // one bend step
  EXPECT_TRUE(run.warnings.empty());
  // The program and pedal of channel 1 on both its channels; drums as they were.
  EXPECT_EQ(Count(run.written, 0xC0, 5), 1);
  EXPECT_EQ(Count(run.written, 0xC1, 5), 1);
  EXPECT_EQ(Count(run.written, 0xB1, 64), 1);
  EXPECT_EQ(Count(run.written, 0x99, 36), 1);
  EXPECT_EQ(Count(run.written, 0x89, 36), 1);
  EXPECT_EQ(Count(run.written, 0xE9), 0);
  EXPECT_EQ(Count(run.written, 0xB9), 0);
}

// When every channel of the pool sounds, a note shares the one whose bend
// is nearest its own, of those that do not sound its key; the channel
// keeps its bend. No note is dropped: every note-on has its note-off, and
// the notes that share are counted, with the tick of the first.
TEST(MidiWriterTest, PitchBendSharesAChannelWhenNoneIsFree) {
  // 20 notes at once on fifteen channels (the stand-in engine bends each
  // key 2 cents more than the one below), then 29 notes on two channels
  // with a release between them.
  std::string many;
  for (int k = 40; k < 60; ++k) many += Bytes({0x00, 0x90, k, 100});
  many += Bytes({0x10});
  for (int k = 40; k < 60; ++k) many += Bytes({0x80, k, 0, 0x00});
  many += Bytes({0xFF, 0x2F, 0x00});
  std::string released =
      Bytes({0x00, 0x90, 40, 100, 0x00, 0x90, 41, 100, 0x00, 0x90, 42, 100, 0x08, 0x80, 41, 0});
  for (int k = 43; k < 43 + 26; ++k) released += Bytes({0x00, 0x90, k, 100});
  released += Bytes({0x10, 0xFF, 0x2F, 0x00});
  const struct {
    const char* what;
    std::string file;
    int last;  // the pool: channels 1 to last
    int notes;
    uint64_t shared, first_tick;
  } cases[] = {
      {"a triad on two channels", TestFile(), 2, 5, 1, 0},
      {"20 notes on fifteen channels", Smf(0, 96, {many}), 16, 20, 5, 0},
      // 42 shares the channel of 41, whose release leaves it sounding.
      {"a released note frees no shared channel", Smf(0, 96, {released}), 2, 29, 27, 0},
  };
  for (const auto& c : cases) {
    Conversion run = Convert(c.file, MidiTuningMethod::PitchBend, {}, c.last);
    EXPECT_TRUE(run.warnings.empty()) << c.what;
    EXPECT_EQ(run.shared.count, c.shared) << c.what;
    EXPECT_EQ(run.shared.first_tick, c.first_tick) << c.what;
    // Every note sounds, each at most the largest sharing error off.
    std::vector<SoundingPitch> decoded;
    for (const SoundingPitch& p : miditest::DecodePitches(run.written))
      if (p.channel != kDrumChannel) decoded.push_back(p);
    EXPECT_EQ(decoded.size(), run.reported.size()) << c.what;
    EXPECT_GE(int(run.reported.size()), c.notes) << c.what;
    std::string why;
    EXPECT_TRUE(miditest::SamePitches(
        decoded, run.reported, run.shared.largest_cents / 100 + 2.0 * kBendRange / 16384, &why))
        << c.what << ": " << why;
    // The channels sharing sound no key twice.
    std::set<std::pair<int, int>> on;
    for (const MidiEvent& e : run.written.tracks[0].events) {
      if (e.Kind() != 0x90 && e.Kind() != 0x80) continue;
      std::pair<int, int> place(e.Channel(), uint8_t(run.written.bytes[e.data]));
      if (e.Kind() == 0x90 && uint8_t(run.written.bytes[e.data + 1]) > 0)
        EXPECT_TRUE(on.insert(place).second) << c.what << ": key struck twice";
      else
        on.erase(place);
    }
  }
}

// Notes released in another order than they started leave the lists of
// their channels (a file may hold a million notes at once): the player's
// bend afterwards reaches exactly the channels of the notes still sounding,
// and so does a retuning.
TEST(MidiWriterTest, PitchBendFollowsNotesReleasedInAnyOrder) {
  const int keys[12] = {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79};
  std::string t;
  for (int k : keys) t += Bytes({0x00, 0x90, k, 100});
  t += Bytes({0x10});
  for (int i : {5, 0, 11, 3}) t += Bytes({0x80, keys[i], 0, 0x00});
  // At tick 16 the player bends channel 1, at 32 controller 20 retunes.
  t += Bytes({0xE0, 0x00, 0x50, 0x10, 0xB0, 20, 90, 0x10});
  for (int i : {1, 2, 4, 6, 7, 8, 9, 10}) t += Bytes({0x80, keys[i], 0, 0x00});
  t += Bytes({0xFF, 0x2F, 0x00});
  Conversion run = Convert(Smf(0, 96, {t}), MidiTuningMethod::PitchBend, {}, 16);
  EXPECT_TRUE(run.warnings.empty());
  std::map<int, int> channelOfKey;
  std::map<uint64_t, std::vector<int>> bentChannels;  // by tick
  for (const MidiEvent& e : run.written.tracks[0].events) {
    if (e.Kind() == 0x90) channelOfKey[uint8_t(run.written.bytes[e.data])] = e.Channel();
    if (e.Kind() == 0xE0 && e.tick > 0) bentChannels[e.tick].push_back(e.Channel());
  }
  std::vector<int> sounding;
  for (int i : {1, 2, 4, 6, 7, 8, 9, 10}) sounding.push_back(channelOfKey[keys[i]]);
  EXPECT_EQ(bentChannels[16], sounding);
  EXPECT_EQ(bentChannels[32], sounding);
  EXPECT_EQ(bentChannels.size(), 2u);
}

TEST(MidiWriterTest, SilentNotesAndPitchesBeyondTheKeysAreHandled) {
  std::string t = Bytes({0x00, 0x90, 61, 100, 0x00, 0x90, 127, 100, 0x00, 0x91, 0, 100,
                         0x10, 0x80, 61, 0,   0x00, 0x80, 127, 0,   0x00, 0x81, 0, 0}) +
                  kEnd;
  for (MidiTuningMethod m : {MidiTuningMethod::TuningMessages, MidiTuningMethod::PitchBend}) {
    Conversion run = Convert(Smf(0, 96, {t}), m, {61});
    // The silent note and its release are left out.
    int notes = 0;
    for (const MidiEvent& e : run.written.tracks[0].events)
      if (e.Kind() == 0x90 || e.Kind() == 0x80) {
        ++notes;
        EXPECT_NE(uint8_t(run.written.bytes[e.data]), 61);
      }
    EXPECT_EQ(notes, 4);
    std::vector<SoundingPitch> decoded = miditest::DecodePitches(run.written);
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_NEAR(decoded[0].semitones, 127, 1e-9);
    EXPECT_NEAR(decoded[1].semitones, 0, 1e-9);
    ASSERT_EQ(run.warnings.size(), 2u);
    EXPECT_EQ(run.warnings[0],
              "tick 0, channel 1, key 127: the pitch 128.48 is beyond the MIDI keys 0 to 127 and "
              "is played at key 127");
    EXPECT_EQ(run.warnings[1],
              "tick 0, channel 2, key 0: the pitch -1.51 is beyond the MIDI keys 0 to 127 and is "
              "played at key 0");
  }
}

TEST(MidiWriterTest, TuningMessagesReplaceTheFilesOwnTuning) {
  // The file selects tuning program 9 on channel 1 and tunes key 60 of it.
  std::string t = Bytes({0x00, 0xB0, 101,  0,    0x00, 0xB0, 100,  3,    0x00, 0xB0, 6,  9,
                         0x00, 0xF0, 0x0B, 0x7F, 0x7F, 0x08, 0x02, 9,    1,    60,   70, 0,
                         0,    0xF7, 0x00, 0x90, 60,   100,  0x10, 0x80, 60,   0}) +
                  kEnd;
  Conversion run = Convert(Smf(0, 96, {t}), MidiTuningMethod::TuningMessages);
  ExpectSamePitches(run, 0.0001, 1);
  EXPECT_EQ(Count(run.written, 0xB0, 101), 4);  // the file's and the writer's three
  EXPECT_EQ(Count(run.written, 0xB0, 6), 2);    // only the writer's
  ASSERT_EQ(run.warnings.size(), 1u);
  EXPECT_EQ(run.warnings[0],
            "2 tuning messages and tuning program selections of the file were left out: the "
            "retuning replaces them");
}

TEST(MidiWriterTest, ANoteMadeSilentWhileItSoundsStops) {
  // Key 64 sounds from tick 0 to 32; a controller 21 at tick 16 takes its tone.
  std::string t = Bytes({0x00, 0x90, 64,   100,  0x00, 0x90, 60,   100,  0x10, 0xB0,
                         21,   0,    0x10, 0x80, 64,   0,    0x00, 0x80, 60,   0}) +
                  kEnd;
  for (MidiTuningMethod m : {MidiTuningMethod::TuningMessages, MidiTuningMethod::PitchBend}) {
    Conversion run = Convert(Smf(0, 96, {t}), m);
    std::vector<std::string> offs;
    for (const MidiEvent& e : run.written.tracks[0].events)
      if (e.Kind() == 0x80)
        offs.push_back(std::to_string(e.tick) + " " +
                       std::to_string(uint8_t(run.written.bytes[e.data])));
    EXPECT_EQ(offs, (std::vector<std::string>{"16 64", "32 60"}));
  }
}

TEST(MidiWriterTest, ManyWarningsOfAKindEndInACount) {
  // 25 notes of key 127, every one 1.48 semitones beyond it.
  std::string t;
  for (int i = 0; i < 25; ++i) t += Bytes({0x00, 0x90, 127, 100, 0x10, 0x80, 127, 0});
  Conversion run = Convert(Smf(0, 96, {t + kEnd}), MidiTuningMethod::TuningMessages);
  ASSERT_EQ(run.warnings.size(), size_t(MidiRetuneWriter::kWarningsShown) + 1);
  EXPECT_EQ(run.warnings.back(),
            "5 more notes beyond the MIDI keys were played at the nearest end");
}

// The player's pressure on a key reaches the notes of that key alone (the
// key struck twice: both, in the order they started), on their channels.
TEST(MidiWriterTest, PressureReachesTheNotesOfItsKeyAlone) {
  std::string t = Bytes({0x00, 0x90, 60, 100, 0x00, 0x90, 64, 100, 0x00, 0x90, 67, 100,
                         0x00, 0x90, 64, 90,  0x10, 0xA0, 64, 33,  0x10, 0x80, 60, 0,
                         0x00, 0x80, 64, 0,   0x00, 0x80, 67, 0,   0x00, 0x80, 64, 0}) +
                  kEnd;
  Conversion run = Convert(Smf(0, 96, {t}), MidiTuningMethod::PitchBend, {}, 16);
  std::vector<int> channelsOf64;
  std::vector<std::string> pressures;
  for (const MidiEvent& e : run.written.tracks[0].events) {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(run.written.bytes.data()) + e.data;
    if (e.Kind() == 0x90 && d[0] == 64) channelsOf64.push_back(e.Channel());
    if (e.Kind() == 0xA0)
      pressures.push_back(std::to_string(e.Channel()) + " " + std::to_string(d[0]) + " " +
                          std::to_string(d[1]));
  }
  ASSERT_EQ(channelsOf64.size(), 2u);
  EXPECT_EQ(pressures, (std::vector<std::string>{std::to_string(channelsOf64[0]) + " 64 33",
                                                 std::to_string(channelsOf64[1]) + " 64 33"}));
}

// Notes of one key that share an output channel and key (more notes than
// channels) take the player's pressure once there: a pressure costs the
// channels, not the notes, however many sound.
TEST(MidiWriterTest, PressureReachesEachPlaceOfItsKeyOnce) {
  std::string t;
  for (int i = 0; i < 40; ++i) t += Bytes({0x00, 0x90, 64, 100});
  t += Bytes({0x10, 0xA0, 64, 33, 0x10});
  for (int i = 0; i < 40; ++i) t += Bytes({0x80, 64, 0, 0x00});
  t += Bytes({0xFF, 0x2F, 0x00});
  Conversion run = Convert(Smf(0, 96, {t}), MidiTuningMethod::PitchBend, {}, 2);
  std::set<int> channels;
  std::vector<std::string> pressures;
  for (const MidiEvent& e : run.written.tracks[0].events) {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(run.written.bytes.data()) + e.data;
    if (e.Kind() == 0x90) channels.insert(e.Channel());
    if (e.Kind() == 0xA0)
      pressures.push_back(std::to_string(e.Channel()) + " " + std::to_string(d[0]) + " " +
                          std::to_string(d[1]));
  }
  EXPECT_EQ(channels, (std::set<int>{0, 1}));
  EXPECT_EQ(pressures, (std::vector<std::string>{"0 64 33", "1 64 33"}));
}

// An output channel carries one bend: when the player bends, each channel
// its notes sound on is bent once, to the bend of its earliest note (whose
// bend the notes that share it took), however many notes share it.
TEST(MidiWriterTest, ABendMovesEachChannelOnceToItsEarliestNote) {
  // 40 notes on a pool of two channels, then the player bends up.
  std::string t;
  for (int k = 40; k < 80; ++k) t += Bytes({0x00, 0x90, k, 100});
  t += Bytes({0x10, 0xE0, 0x00, 0x50, 0x10});
  for (int k = 40; k < 80; ++k) t += Bytes({0x80, k, 0, 0x00});
  t += Bytes({0xFF, 0x2F, 0x00});
  Conversion run = Convert(Smf(0, 96, {t}), MidiTuningMethod::PitchBend, {}, 2);
  std::map<int, int> firstKeyOf;  // output channel: the key of its earliest note
  int started = 0;
  std::vector<std::string> bends;
  for (const MidiEvent& e : run.written.tracks[0].events) {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(run.written.bytes.data()) + e.data;
    if (e.Kind() == 0x90) firstKeyOf.emplace(e.Channel(), 40 + started++);
    if (e.Kind() == 0xE0 && e.tick == 16)
      bends.push_back(std::to_string(e.Channel()) + " " + std::to_string(d[0] | (d[1] << 7)));
  }
  // The stand-in engine sounds key k at k + (14 + 2 (k - 60)) cents, struck
  // at the nearest key; the player's bend adds half a semitone (its range
  // is 2).
  auto bendOf = [](int key) {
    double pitch = key + (14 + 2.0 * (key - 60)) / 100;
    return std::to_string(BendValue(pitch - std::round(pitch) + 0.5));
  };
  ASSERT_EQ(firstKeyOf.size(), 2u);
  ASSERT_EQ(started, 40);
  // In the order the two earliest notes started, keys 40 and 41.
  EXPECT_EQ(firstKeyOf[0], 40);
  EXPECT_EQ(firstKeyOf[1], 41);
  EXPECT_EQ(bends, (std::vector<std::string>{"0 " + bendOf(40), "1 " + bendOf(41)}));
}

// MPE: the zone's configuration message (RPN 6, 15 members) on channel 1
// and the members' bend range (RPN 0, 2 semitones, or /bendrange's) start
// the file; each note sounds alone on a member channel, 2 to 16, at its
// pitch within a bend step of that range; the program and controllers of
// every input channel go to the manager channel once; more notes than
// members share by the rule of pitch bend, and are counted.
TEST(MidiWriterTest, MpeGivesEachNoteAMemberChannel) {
  std::string many;
  for (int k = 40; k < 60; ++k) many += Bytes({0x00, 0x90, k, 100});
  many += Bytes({0x10});
  for (int k = 40; k < 60; ++k) many += Bytes({0x80, k, 0, 0x00});
  many += Bytes({0xFF, 0x2F, 0x00});
  const struct {
    const char* what;
    std::string file;
    int range;
    uint64_t shared;
  } cases[] = {
      {"the test file", TestFile(), 2, 0},
      {"a bend range of 48", TestFile(), 48, 0},
      {"20 notes on 15 members", Smf(0, 96, {many}), 2, 5},
  };
  for (const auto& c : cases) {
    MidiFile in;
    MidiFileFault fault;
    ASSERT_TRUE(ReadMidiFile(c.file, in, fault));
    MidiChannelRouting routing = Routing(16);
    MidiRetuneWriter writer(in, routing, MidiTuningMethod::Mpe, c.range);
    miditest::PitchRecorder recorder(writer, in.ticks_per_quarter, 2.0 * c.range / 16384);
    StandInEngine engine(recorder);
    engine.cents[0] = 14;
    engine.cents[1] = -31.4;
    PlayMidiFile(in, routing, engine, &writer);
    Conversion run;
    ASSERT_TRUE(ReadMidiFile(writer.Bytes(), run.written, fault));
    run.reported = recorder.pitches;
    EXPECT_EQ(writer.Shared().count, c.shared) << c.what;
    if (c.shared == 0) ExpectSamePitches(run, 2.0 * c.range / 16384 + 1e-9, 5);
    // The set-up: the zone, then each member's range, on the first track.
    std::vector<std::string> setup;
    const std::vector<MidiEvent>& first = run.written.tracks[0].events;
    for (size_t i = 0; i < first.size() && first[i].Kind() == 0xB0; ++i)
      setup.push_back(std::to_string(first[i].Channel()) + ":" +
                      std::to_string(uint8_t(run.written.bytes[first[i].data])) + "=" +
                      std::to_string(uint8_t(run.written.bytes[first[i].data + 1])));
    ASSERT_GE(setup.size(), 4u + 15 * 6) << c.what;
    EXPECT_EQ(std::vector<std::string>(setup.begin(), setup.begin() + 5),
              (std::vector<std::string>{"0:101=0", "0:100=6", "0:6=15", "0:101=127", "0:100=127"}))
        << c.what;
    EXPECT_EQ(setup[5 + 2], "1:6=" + std::to_string(c.range)) << c.what;
    EXPECT_EQ(setup[5 + 14 * 6 + 2], "15:6=" + std::to_string(c.range)) << c.what;
    // Notes on the members alone, one a member while they are free
    // (channel 10 left out: the drums of the test file play there).
    std::map<int, int> sounding;
    int most = 0;
    for (const MidiTrack& t : run.written.tracks)
      for (const MidiEvent& e : t.events) {
        if (e.Kind() == 0x90 && e.Channel() != kDrumChannel) {
          EXPECT_NE(e.Channel(), 0) << c.what;
          most = std::max(most, ++sounding[e.Channel()]);
        }
        if (e.Kind() == 0x80 && e.Channel() != kDrumChannel) --sounding[e.Channel()];
      }
    if (c.shared == 0)
      EXPECT_EQ(most, 1) << c.what;
    else
      EXPECT_EQ(sounding.size(), 14u) << c.what;  // every member but 10, not counted
  }
  // The program and the pedal of channel 1 once, on the manager.
  MidiFile in;
  MidiFileFault fault;
  ASSERT_TRUE(ReadMidiFile(TestFile(), in, fault));
  MidiChannelRouting routing = Routing(16);
  MidiRetuneWriter writer(in, routing, MidiTuningMethod::Mpe, 2);
  StandInEngine engine(writer);
  PlayMidiFile(in, routing, engine, &writer);
  MidiFile out;
  ASSERT_TRUE(ReadMidiFile(writer.Bytes(), out, fault));
  EXPECT_EQ(Count(out, 0xC0, 5), 1);
  EXPECT_EQ(Count(out, 0xB0, 64), 1);
  for (int c = 1; c < 16; ++c) EXPECT_EQ(Count(out, 0xC0 | c), 0) << c;
}

// A track's length is a 32-bit number of the file: a retuned track longer
// than that is refused rather than written with a length that wrapped
// (here a limit of a few bytes stands for the 4 GB).
TEST(MidiWriterTest, ATrackLongerThanAFileCanStateIsRefused) {
  MidiFile in;
  MidiFileFault fault;
  ASSERT_TRUE(ReadMidiFile(TestFile(), in, fault));
  MidiChannelRouting routing = Routing(3);
  MidiRetuneWriter writer(in, routing, MidiTuningMethod::TuningMessages);
  StandInEngine engine(writer);
  PlayMidiFile(in, routing, engine, &writer);
  std::string whole = writer.Bytes();
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(writer.Bytes(whole.size()), whole);
  EXPECT_EQ(writer.Bytes(64), "");
}

}  // namespace
}  // namespace kvar
