// A MusicXML score large enough for the kvar binary to parse it in memory
// filled ahead by threads of its own, from pugixml's heap of huge-page
// chunks: converted with the adaptive tuning of the benchmark and /cents
// (the writer adds a lyric to every note and changes pitches), it must come
// out byte for byte as the same conversion run in this process, whose
// pugixml uses malloc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/binary_runner.h"
#include "driver/kvar_main.h"

namespace kvar {
namespace {

using testing::ReadFile;
using testing::RunKvar;
using testing::TempFolder;
using testing::WriteFile;

// Four parts of measures measures (two a phrase: I vi IV ii V V7 I I,
// a chord a beat) under a bass held for half notes, so that the held bass
// is re-pitched when the harmony moves; indented as notation programs
// write it.
std::string Chorale(int measures) {
  // Soprano, alto, tenor of each chord; the bass takes the root of the
  // chord on its beat.
  const char* chords[8][3] = {{"E", "C", "G"}, {"E", "C", "A"}, {"F", "C", "A"}, {"F", "D", "A"},
                              {"D", "B", "G"}, {"D", "B", "F"}, {"E", "C", "G"}, {"E", "C", "G"}};
  const char* roots[8] = {"C", "A", "F", "D", "G", "G", "C", "C"};
  const int octaves[4] = {5, 4, 4, 3};
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
      "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
      "<score-partwise version=\"4.0\">\n  <part-list>\n";
  for (int p = 0; p < 4; ++p)
    text += "    <score-part id=\"P" + std::to_string(p + 1) +
            "\">\n      <part-name>V</part-name>\n    </score-part>\n";
  text += "  </part-list>\n";
  for (int p = 0; p < 4; ++p) {
    text += "  <part id=\"P" + std::to_string(p + 1) + "\">\n";
    for (int m = 0; m < measures; ++m) {
      text += "    <measure number=\"" + std::to_string(m + 1) + "\">\n";
      if (m == 0)
        text += "      <attributes>\n        <divisions>2</divisions>\n      </attributes>\n";
      const bool bass = p == 3;
      for (int beat = 0; beat < 4; beat += bass ? 2 : 1) {
        const int chord = (m % 2) * 4 + beat;
        text += "      <note>\n        <pitch>\n          <step>";
        text += bass ? roots[chord] : chords[chord][p];
        text += "</step>\n          <octave>" + std::to_string(octaves[p]) +
                "</octave>\n        </pitch>\n        <duration>" + (bass ? "4" : "2") +
                "</duration>\n        <voice>1</voice>\n        <type>" +
                (bass ? "half" : "quarter") + "</type>\n      </note>\n";
      }
      text += "    </measure>\n";
    }
    text += "  </part>\n";
  }
  return text + "</score-partwise>\n";
}

TEST(LargeMusicXml, TheBinaryWritesWhatAConversionInThisProcessWrites) {
  const std::string tuning = ReadFile(KVAR_SOURCE_DIR "/bench/adaptive.klg");
  const std::string score = Chorale(1500);
  ASSERT_GT(score.size(), size_t(2) << 20);
  TempFolder binary, here;
  for (const TempFolder* folder : {&binary, &here}) {
    WriteFile(*folder / "adaptive.klg", tuning);
    WriteFile(*folder / "score.musicxml", score);
  }
  testing::KvarResult run =
      RunKvar(binary.Path(), {"adaptive", "score.musicxml", "a", "/cents", "/silent"});
  ASSERT_EQ(run.Status, 0) << run.Out;
  std::vector<std::string> args = {"kvar", here / "adaptive", here / "score.musicxml",
                                   "a",    "/cents",          "/silent"};
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  ASSERT_EQ(KvarMain(static_cast<int>(argv.size()), argv.data()), 0);
  const std::string written = ReadFile(binary / "score.kvar.musicxml");
  EXPECT_EQ(written, ReadFile(here / "score.kvar.musicxml"));
  EXPECT_NE(written.find("<lyric number=\"1\" name=\"cents\">"), std::string::npos);
  EXPECT_NE(written.find("<alter>"), std::string::npos);
}

}  // namespace
}  // namespace kvar
