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
};

TEST(MidiCorpusTest, EveryFileKeepsItsEventsAndSoundsAtTheEnginesPitches) {
  std::vector<Tuning> tunings = {
      {"just for all channels", kJustForAll, "j"},
      {"adaptive", testing::ReadFile(KVAR_SOURCE_DIR "/examples/adaptive.klg"), "a"},
  };
  std::vector<std::string> files = CorpusFiles();
  ASSERT_EQ(files.size(), 8u);
  testing::TempFolder folder;
  std::ostringstream discard;
  int retuned = 0, compared = 0;
  for (const Tuning& t : tunings) {
    testing::WriteFile(folder / "t.klg", t.text);
    Compilation compilation;
    std::unique_ptr<RetuningTables> tables =
        KvarCompile(compilation, folder / "t.klg", MessageCatalogue(MessageLocale()), discard);
    ASSERT_TRUE(tables) << discard.str();
    const MidiChannelRouting routing = MidiChannelRouting::FromTable(tables->channel_routing);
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
  // Both tunings retune every file but the drums; most bend without sharing.
  EXPECT_GE(retuned, 14);
  EXPECT_GE(compared, 16 + 8);
}

}  // namespace
}  // namespace kvar
