// The one rule that names the outputs: every output of every kind of score,
// beside the score, in the folder /out names and beside the file /out
// names; and the other score files whose runs would write the same names.
#include "driver/output_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "driver/binary_runner.h"

namespace kvar {
namespace {

using testing::TempFolder;
using testing::WriteFile;

CommandLine LineWith(const std::string& out, bool midi = false, bool svg = false,
                     bool wav = false) {
  CommandLine line;
  line.OutPath = out;
  line.Midi = midi;
  line.Svg = svg;
  line.Wav = wav;
  return line;
}

TEST(OutputNames, EveryOutputOfEveryKind) {
  TempFolder folder;
  ASSERT_EQ(mkdir((folder / "out").c_str(), 0700), 0);
  // Every name in the folder: "out" is a folder there.
  auto in = [&](const char* name) { return *name ? folder / name : std::string(); };
  const struct {
    ScoreKind kind;
    const char* input;
    const char* out;
    const char* result;
    const char* midi;
    const char* picture;
    const char* audio;
  } cases[] = {
      {ScoreKind::Guido, "sub/s.gmn", "", "sub/s.gmm", "sub/s.mid", "sub/s.kvar.svg",
       "sub/s.kvar.wav"},
      {ScoreKind::Guido, "s.old.gmn", "", "s.old.gmm", "s.old.mid", "s.old.kvar.svg",
       "s.old.kvar.wav"},
      {ScoreKind::Guido, "s.gmn", "out/", "out/s.gmm", "out/s.mid", "out/s.kvar.svg",
       "out/s.kvar.wav"},
      {ScoreKind::Guido, "s.gmn", "out", "out/s.gmm", "out/s.mid", "out/s.kvar.svg",
       "out/s.kvar.wav"},
      {ScoreKind::Guido, "s.gmn", "r.gmm", "r.gmm", "r.mid", "r.kvar.svg", "r.kvar.wav"},
      {ScoreKind::Guido, "s.gmn", "r.mid", "r.mid", "r.mid.mid", "r.kvar.svg", "r.kvar.wav"},
      {ScoreKind::MusicXml, "d.x/c.musicxml", "", "d.x/c.kvar.musicxml", "d.x/c.kvar.mid",
       "d.x/c.kvar.svg", "d.x/c.kvar.wav"},
      {ScoreKind::MusicXml, "c.xml", "out/", "out/c.kvar.musicxml", "out/c.kvar.mid",
       "out/c.kvar.svg", "out/c.kvar.wav"},
      {ScoreKind::MusicXml, "c.xml", "r.xml", "r.xml", "r.kvar.mid", "r.kvar.svg", "r.kvar.wav"},
      {ScoreKind::CompressedMusicXml, "c.mxl", "", "c.kvar.mxl", "c.kvar.mid", "c.kvar.svg",
       "c.kvar.wav"},
      {ScoreKind::MidiFile, "song.mid", "", "song.kvar.mid", "", "song.kvar.svg", "song.kvar.wav"},
      {ScoreKind::MidiFile, "song", "", "song.kvar.mid", "", "song.kvar.svg", "song.kvar.wav"},
      {ScoreKind::MidiFile, "song.mid", "out/", "out/song.kvar.mid", "", "out/song.kvar.svg",
       "out/song.kvar.wav"},
      {ScoreKind::MidiFile, "song.mid", "r.mid", "r.mid", "", "r.kvar.svg", "r.kvar.wav"},
      {ScoreKind::TuningAlone, "../just.klg", "", "", "", "../just.kvar.svg", "../just.kvar.wav"},
      {ScoreKind::TuningAlone, "just.klg", "p.svg", "p.svg", "", "p.kvar.svg", "p.kvar.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " /out=" + c.out);
    // "out" alone names the folder as "out/" does.
    CommandLine line = LineWith(in(c.out));
    OutputNames names(line, c.kind, in(c.input));
    if (c.kind != ScoreKind::TuningAlone || *c.out) {
      EXPECT_EQ(names.Result(), in(c.result));
    }
    if (*c.midi) {
      EXPECT_EQ(names.Midi(), in(c.midi));
    }
    EXPECT_EQ(names.Picture(), in(c.picture));
    EXPECT_EQ(names.Audio(), in(c.audio));
  }
}

// X.xml and X.musicxml both give X.kvar.musicxml: each run names the
// other, with every output they share; a zipped score (its own result), a
// score of another name and the score itself do not count, and nothing is
// shared when /out names the result.
TEST(OutputNames, OtherScoresOfTheSameNameAreFound) {
  TempFolder folder;
  const std::string xml = "<?xml version=\"1.0\"?><score-partwise/>";
  WriteFile(folder / "x.xml", xml);
  WriteFile(folder / "x.musicxml", xml);
  WriteFile(folder / "x.mxl", std::string("PK\x03\x04", 4) + "zipped");
  WriteFile(folder / "x.gmn", "[ c ]");
  WriteFile(folder / "y.xml", xml);
  const std::string mid = std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14);
  WriteFile(folder / "x.mid", mid);
  WriteFile(folder / "x", mid);  // a MIDI file read by its name alone
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const std::string base = folder.Path() + "/x";
  {
    CommandLine line = LineWith("");
    EXPECT_EQ(OutputNames(line, ScoreKind::MusicXml, base + ".xml").OthersWritingOutputs(),
              (Pairs{{base + ".kvar.musicxml", base + ".musicxml"}}));
    EXPECT_EQ(OutputNames(line, ScoreKind::MusicXml, base + ".musicxml").OthersWritingOutputs(),
              (Pairs{{base + ".kvar.musicxml", base + ".xml"}}));
    EXPECT_EQ(OutputNames(line, ScoreKind::Guido, base + ".gmn").OthersWritingOutputs(), Pairs{});
    EXPECT_EQ(OutputNames(line, ScoreKind::MidiFile, base + ".mid").OthersWritingOutputs(),
              (Pairs{{base + ".kvar.mid", base}}));
  }
  {
    // The picture and the audio are the same name for every kind.
    CommandLine line = LineWith("", false, true, true);
    EXPECT_EQ(OutputNames(line, ScoreKind::Guido, base + ".gmn").OthersWritingOutputs(),
              (Pairs{{base + ".kvar.svg", base},
                     {base + ".kvar.wav", base},
                     {base + ".kvar.svg", base + ".xml"},
                     {base + ".kvar.wav", base + ".xml"},
                     {base + ".kvar.svg", base + ".musicxml"},
                     {base + ".kvar.wav", base + ".musicxml"},
                     {base + ".kvar.svg", base + ".mxl"},
                     {base + ".kvar.wav", base + ".mxl"},
                     {base + ".kvar.svg", base + ".mid"},
                     {base + ".kvar.wav", base + ".mid"}}));
  }
  {
    // Into a folder, the outputs keep sharing their names.
    ASSERT_EQ(mkdir((folder / "out").c_str(), 0700), 0);
    CommandLine line = LineWith(folder / "out/");
    EXPECT_EQ(OutputNames(line, ScoreKind::MusicXml, base + ".xml").OthersWritingOutputs(),
              (Pairs{{folder / "out/x.kvar.musicxml", base + ".musicxml"}}));
  }
  CommandLine named = LineWith(folder / "r.xml", true, true, true);
  EXPECT_EQ(OutputNames(named, ScoreKind::MusicXml, base + ".xml").OthersWritingOutputs(), Pairs{});
}

}  // namespace
}  // namespace kvar
