// The outlines the /svg picture of a score is drawn over, as the readers of
// the formats other than GUIDO give them: lanes with their names, the lane
// of each note, the bar lines. Compared as a canonical dump.
#include "driver/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "driver/musicxml_run.h"
#include "musicxml/conversion.h"

namespace kvar {
namespace {

std::string TimeText(const ScoreTime& t) {
  return std::to_string(t.numerator()) +
         (t.denominator() == 1 ? "" : "/" + std::to_string(t.denominator()));
}

// "lanes: A | B; bars: 0 3/4; notes: 0>0 1>1".
std::string Dump(const svg::ScoreOutline& outline) {
  std::string dump = "lanes:";
  for (size_t i = 0; i < outline.voice_names.size(); ++i)
    dump += (i ? " | " : " ") + outline.voice_names[i];
  std::vector<ScoreTime> bars = outline.bar_lines;
  std::sort(bars.begin(), bars.end());
  dump += "; bars:";
  for (const ScoreTime& t : bars) dump += " " + TimeText(t);
  std::map<NoteId, int> notes(outline.voice_of_note.begin(), outline.voice_of_note.end());
  dump += "; notes:";
  for (const auto& n : notes)
    dump += " " + std::to_string(n.first) + ">" + std::to_string(n.second);
  return dump;
}

std::string Note(const char* step, int duration, const char* extra = "") {
  return std::string("<note>") + extra + "<pitch><step>" + step +
         "</step><octave>4</octave></pitch><duration>" + std::to_string(duration) +
         "</duration><voice>1</voice></note>";
}

// Three parts: one named, one with an empty name, one whose name has
// blanks around it. The first has two voices and a grace note; the
// second's measures are shorter, so its second measure starts where no
// other part has one.
TEST(ScoreOutlines, MusicXmlPartsAreLanesAndMeasuresBarLines) {
  const std::string score =
      "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>"
      "<score-part id=\"P1\"><part-name>Violin</part-name></score-part>"
      "<score-part id=\"P2\"><part-name></part-name></score-part>"
      "<score-part id=\"P3\"><part-name>\n  Cello  </part-name></score-part>"
      "</part-list>"
      "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
      Note("E", 4) + "<backup><duration>4</duration></backup>" + Note("C", 4) +
      "</measure><measure number=\"2\">" + Note("D", 0, "<grace/>") + Note("F", 4) +
      "</measure></part>"
      "<part id=\"P2\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
      Note("G", 3) + "</measure><measure number=\"2\">" + Note("A", 3) +
      "</measure></part>"
      "<part id=\"P3\"><measure number=\"1\"><attributes><divisions>2</divisions></attributes>" +
      Note("C", 8) + "</measure></part></score-partwise>";
  musicxml::Conversion conversion;
  musicxml::Error error;
  ASSERT_TRUE(conversion.Read(score, &error)) << error.Message();
  // Sounds 0 and 1 are the violin's two voices, 2 its grace note (no lane:
  // the engine never plays it), 3 its F.
  EXPECT_EQ(Dump(MusicXmlOutline(conversion.GetScore())),
            "lanes: Violin | Part 2 | Cello; bars: 0 3/4 1; notes: 0>0 1>0 3>0 4>1 5>1 6>2");
}

}  // namespace
}  // namespace kvar
