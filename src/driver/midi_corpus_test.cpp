// Every corpus MIDI file retuned through real tuning programs: a just scale
// that all channels but 10 play (keys "j"), and the adaptive example that
// re-pitches held notes on channel 1 (keys "a"). The written file, decoded
// back as a synthesizer plays it, gives every note the engine's pitch
// within 0.01 cent (tuning messages, the player's own bends left out) or
// one bend step (pitch bend, where no notes had to share a bend and the
// player does not bend); and midicsv, an independent reader, finds
// every event of the input in the file with tuning messages, and nothing
// else added but the tuning messages and the tuning program selection.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "compiler/compilation.h"
#include "driver/binary_runner.h"
#include "driver/compile_step.h"
#include "driver/echo.h"
#include "engine/engine_performance.h"
#include "midi/retune_writer.h"
#include "midi/testing/midi_files.h"

namespace kvar {
namespace {

const char* const kJustForAll =
    "INTERVALL oktave = 2 : 1  quinte = 3 : 2  terz = 5 : 4\n"
    "TON c = 261.6255653  cis = c + oktave - quinte - terz  d = c + 2 quinte - oktave\n"
    "  es = c + quinte - terz  e = c + terz  f = c + oktave - quinte\n"
    "  fis = c + 2 quinte + terz - oktave  g = c + quinte  as = c + oktave - terz\n"
    "  a = c + oktave + terz - quinte  bes = c + 2 quinte - terz  b = c + quinte + terz\n"
    "TONSYSTEM rein = 60 [ c, cis, d, es, e, f, fis, g, as, a, bes, b ] oktave\n"
    "LOGIK just TASTE j = rein [ ]\n"
    "MIDIKANAL 1 -> 1 - 16\n"
    "  2 -> [1]  3 -> [1]  4 -> [1]  5 -> [1]  6 -> [1]  7 -> [1]  8 -> [1]  9 -> [1]\n"
    "  11 -> [1]  12 -> [1]  13 -> [1]  14 -> [1]  15 -> [1]  16 -> [1]\n";

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  DIR* dir = opendir(KVAR_SOURCE_DIR "/tests/corpus/midi");
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.substr(n.size() - 4) == ".mid") names.push_back(n);
  }
  if (dir) closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The lines of midicsv's text of a file, by track and time.
std::vector<std::string> CsvLines(const std::string& file) {
  std::string text;
  FILE* p = popen(("midicsv '" + file + "' 2>&1").c_str(), "r");
  if (!p) return {};
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  pclose(p);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the writer may add: tuning changes, and the selection of a tuning
// bank and program (controllers 101, 100 and 6).
bool IsAdded(const std::string& line) {
  if (line.find("System_exclusive, 11, 127, 127, 8, 2,") != std::string::npos) return true;
  for (const char* cc : {", 101, ", ", 100, ", ", 6, "})
    if (line.find("Control_c") != std::string::npos && line.find(cc) != std::string::npos)
      return true;
  return false;
}

// Whether the player bends: the bends written then carry the player's too.
bool HasPitchBend(const MidiFile& f) {
  for (const MidiTrack& t : f.tracks)
    for (const MidiEvent& e : t.events)
      if (e.IsChannelMessage() && e.Kind() == 0xE0) return true;
  return false;
}

struct Tuning {
  const char* name;
  std::string text;
  std::string keys;
  // Every note off c, on every channel but 10, must sound retuned.
  bool every_channel = false;
};

// The just scale without its channel declarations: every channel but 10
// plays on instrument 0, where the keys are typed.
std::string JustUndeclared() {
  std::string text = kJustForAll;
  return text.substr(0, text.find("MIDIKANAL"));
}

TEST(MidiCorpusTest, EveryFileKeepsItsEventsAndSoundsAtTheEnginesPitches) {
  std::vector<Tuning> tunings = {
      {"just for all channels", kJustForAll, "j"},
      {"adaptive", testing::ReadFile(KVAR_SOURCE_DIR "/examples/adaptive.klg"), "a"},
      {"just, no channels declared", JustUndeclared(), "j", true},
  };
  std::vector<std::string> files = CorpusFiles();
  ASSERT_EQ(files.size(), 8u);
  testing::TempFolder folder;
  std::ostringstream discard;
  int retuned = 0, compared = 0;
  uint64_t offC = 0;
  bool channels[kMidiChannels] = {};
  for (const Tuning& t : tunings) {
    testing::WriteFile(folder / "t.klg", t.text);
    Compilation compilation;
    std::unique_ptr<RetuningTables> tables =
        KvarCompile(compilation, folder / "t.klg", MessageCatalogue(MessageLocale()), discard);
    ASSERT_TRUE(tables) << discard.str();
    const MidiChannelRouting routing =
        MidiChannelRouting::FromTable(tables->channel_routing, tables->channels_declared);
    for (const std::string& name : files) {
      SCOPED_TRACE(std::string(t.name) + ": " + name);
      std::string path = std::string(KVAR_SOURCE_DIR "/tests/corpus/midi/") + name;
      MidiFile in;
      MidiFileFault fault;
      ASSERT_TRUE(ReadMidiFile(miditest::ReadAll(path), in, fault));
      for (MidiTuningMethod m : {MidiTuningMethod::TuningMessages, MidiTuningMethod::PitchBend}) {
        MidiRetuneWriter writer(in, routing, m);
        miditest::PitchRecorder recorder(
            writer, in.ticks_per_quarter,
            m == MidiTuningMethod::TuningMessages ? 1.0 / 16384 : 2.0 * kBendRange / 16384);
        {
          std::unique_ptr<PerformanceInput> performance =
              std::make_unique<Performance>(*tables, recorder);
          performance->type_keys(ScoreTime(0), 0, t.keys);
          PlayMidiFile(in, routing, *performance, &writer);
        }
        std::string bytes = writer.Bytes();
        MidiFile out;
        ASSERT_TRUE(ReadMidiFile(bytes, out, fault));
        std::vector<miditest::SoundingPitch> decoded;
        bool tuningMessages = m == MidiTuningMethod::TuningMessages;
        for (const miditest::SoundingPitch& p : miditest::DecodePitches(out, !tuningMessages))
          if (routing.Plays(p.channel)) decoded.push_back(p);
        for (const miditest::SoundingPitch& p : recorder.pitches)
          if (std::fabs(p.semitones - std::round(p.semitones)) > 0.001) {
            ++retuned;
            break;
          }
        if (t.every_channel && tuningMessages) {
          for (const miditest::SoundingPitch& p : decoded) {
            if (std::lround(p.semitones) % 12 == 0) continue;
            ++offC;
            channels[p.channel] = true;
            EXPECT_GT(std::fabs(p.semitones - std::round(p.semitones)), 0.001)
                << "tick " << p.tick << ", channel " << p.channel + 1 << ": " << p.semitones;
          }
        }
        std::string why;
        if (m == MidiTuningMethod::TuningMessages) {
          EXPECT_TRUE(miditest::SamePitches(decoded, recorder.pitches, 0.0001, &why)) << why;
          ++compared;
          // Every event of the input, and only tuning added.
          testing::WriteFile(folder / "out.mid", bytes);
          std::vector<std::string> a = CsvLines(path), b = CsvLines(folder / "out.mid");
          ASSERT_GT(a.size(), 3u);
          std::sort(a.begin(), a.end());
          std::sort(b.begin(), b.end());
          std::vector<std::string> lost, added;
          std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(lost));
          std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(added));
          EXPECT_TRUE(lost.empty()) << lost.size() << " events lost, the first: " << lost[0];
          for (const std::string& line : added) {
            EXPECT_TRUE(IsAdded(line)) << line;
            if (!IsAdded(line)) break;
          }
        } else if (writer.Warnings().empty() && !HasPitchBend(in)) {
          EXPECT_TRUE(miditest::SamePitches(decoded, recorder.pitches,
                                            2.0 * kBendRange / 16384 + 1e-9, &why))
              << why;
          ++compared;
        }
      }
    }
  }
  // The tunings retune every file but the drums; most bend without sharing.
  EXPECT_GE(retuned, 21);
  EXPECT_GE(compared, 24 + 12);
  // The orchestra's notes on many channels.
  EXPECT_GT(offC, 10000u);
  EXPECT_GE(std::count(std::begin(channels), std::end(channels), true), 10);
}

// A three-track file plays c, e and g at once on channels 1, 2 and 3,
// after a controller 20 on channel 3 (a MIDIIN trigger's message). When
// the tuning program declares no MIDI channels, every channel but 10
// plays on instrument 0, its triggers included: one logic hears the triad
// and all three notes sound just (e 13.69 cents low, g 1.96 high), in
// tuning messages and in pitch bend. A declared routing stays: with
// 1 -> 1 - 16 alone, channel n plays on instrument n - 1, so the keys typed
// retune channel 1 only, and the trigger of channel 3 instrument 2.
TEST(MidiCorpusTest, WithoutChannelDeclarationsEveryChannelIsRetuned) {
  const std::string tones =
      "INTERVALL oktave = 2 : 1  quinte = 3 : 2  terz = 5 : 4\n"
      "TON c = 261.6255653  d = c + 2 quinte - oktave  e = c + terz  f = c + oktave - quinte\n"
      "  g = c + quinte  a = c + oktave + terz - quinte  b = c + quinte + terz\n"
      "TONSYSTEM rein = 60 [ c, , d, , e, f, , g, , a, , b ] oktave\n";
  const double c = 60, e = 64 - 0.136863, g = 67 + 0.019550;
  const struct {
    const char* what;
    std::string program;
    const char* keys;
    double pitches[3];  // of channels 1, 2, 3
  } cases[] = {
      {"keys typed, no declarations", tones + "LOGIK just TASTE j = rein [ ]\n", "j", {c, e, g}},
      {"a trigger on channel 3, no declarations",
       tones + "LOGIK just MIDIIN(176, 20, 127) = rein [ ]\n",
       "",
       {c, e, g}},
      {"keys typed, declared",
       tones + "LOGIK just TASTE j = rein [ ]\nMIDIKANAL 1 -> 1 - 16\n",
       "j",
       {c, 64, 67}},
      {"a trigger on channel 3, declared",
       tones + "LOGIK just MIDIIN(176, 20, 127) = rein [ ]\nMIDIKANAL 1 -> 1 - 16\n",
       "",
       {60, 64, 67 + 0.019550}},
  };
  const std::string file = miditest::Smf(
      1, 96,
      {miditest::Bytes({0x00, 0xB2, 20, 127, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}) +
           miditest::kEnd,
       miditest::Bytes({0x00, 0x91, 64, 100, 0x60, 0x81, 64, 0}) + miditest::kEnd,
       miditest::Bytes({0x00, 0x92, 67, 100, 0x60, 0x82, 67, 0}) + miditest::kEnd});
  testing::TempFolder folder;
  std::ostringstream discard;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    testing::WriteFile(folder / "t.klg", k.program);
    Compilation compilation;
    std::unique_ptr<RetuningTables> tables =
        KvarCompile(compilation, folder / "t.klg", MessageCatalogue(MessageLocale()), discard);
    ASSERT_TRUE(tables) << discard.str();
    const MidiChannelRouting routing =
        MidiChannelRouting::FromTable(tables->channel_routing, tables->channels_declared);
    MidiFile in;
    MidiFileFault fault;
    ASSERT_TRUE(ReadMidiFile(file, in, fault));
    for (MidiTuningMethod m : {MidiTuningMethod::TuningMessages, MidiTuningMethod::PitchBend}) {
      MidiRetuneWriter writer(in, routing, m);
      {
        Performance performance(*tables, writer);
        performance.type_keys(ScoreTime(0), 0, k.keys);
        PlayMidiFile(in, routing, performance, &writer);
      }
      MidiFile out;
      ASSERT_TRUE(ReadMidiFile(writer.Bytes(), out, fault));
      // Each note's pitch, by the key it was struck on in the input.
      std::map<int, double> pitchOf;
      for (const miditest::SoundingPitch& p : miditest::DecodePitches(out))
        pitchOf.emplace(int(std::lround(p.semitones)), p.semitones);
      ASSERT_EQ(pitchOf.size(), 3u);
      const double tolerance = m == MidiTuningMethod::PitchBend ? 2.0 * kBendRange / 16384 : 1e-4;
      EXPECT_NEAR(pitchOf[60], k.pitches[0], tolerance);
      EXPECT_NEAR(pitchOf[64], k.pitches[1], tolerance);
      EXPECT_NEAR(pitchOf[67], k.pitches[2], tolerance);
    }
  }
}

}  // namespace
}  // namespace kvar
