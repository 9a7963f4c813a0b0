// The outlines the /svg picture of a score is drawn over, as the readers of
// the formats other than GUIDO give them: lanes with their names, the lane
// of each note, the bar lines. Compared as a canonical dump.
#include "driver/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "driver/musicxml_run.h"
#include "midi/midi_file.h"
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

// Three parts: one named, one with an empty name (its lane takes the
// part's id), one whose name has blanks around it. The first has two voices and a grace note; the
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
            "lanes: Violin | P2 | Cello; bars: 0 3/4 1; notes: 0>0 1>0 3>0 4>1 5>1 6>2");
}

// Each part's name is the first entry of its id in the part list, in
// whatever order the list has them; a part the list does not name is
// called by its id.
TEST(ScoreOutlines, MusicXmlPartNamesAreFoundByTheirIds) {
  std::string score =
      "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>"
      "<score-part id=\"P3\"><part-name>Cello</part-name></score-part>"
      "<score-part id=\"P1\"><part-name>Violin</part-name></score-part>"
      "<score-part id=\"P3\"><part-name>Second cello</part-name></score-part>"
      "</part-list>";
  for (const char* id : {"P1", "P2", "P3"})
    score += std::string("<part id=\"") + id +
             "\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
             Note("C", 1) + "</measure></part>";
  score += "</score-partwise>";
  musicxml::Conversion conversion;
  musicxml::Error error;
  ASSERT_TRUE(conversion.Read(score, &error)) << error.Message();
  EXPECT_EQ(Dump(MusicXmlOutline(conversion.GetScore())),
            "lanes: Violin | P2 | Cello; bars: 0; notes: 0>0 1>1 2>2");
}

// A track chunk of the given events (delta times and bytes included).
std::string Track(const std::string& events) {
  std::string track = events + std::string("\x00\xFF\x2F\x00", 4);
  std::string chunk = "MTrk";
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>(track.size() >> shift);
  return chunk + track;
}

std::string Signature(int beats, int power) {
  return std::string("\xFF\x58\x04", 3) + static_cast<char>(beats) + static_cast<char>(power) +
         std::string("\x18\x08", 2);
}

// Four tracks at 480 ticks a quarter: a conductor track (named, no notes:
// no lane) with 4/4 at 0, 6/8 at tick 2880 and 2/4 at 4000, inside a 6/8
// bar; a named track with 3/4 at 0 too, which counts as it comes later; a
// track without a name; one whose only notes the player never plays
// (drums) and one with a padded name. The last event is at tick 5000.
TEST(ScoreOutlines, MidiTracksAreLanesAndTimeSignaturesBarLines) {
  std::string bytes = std::string("MThd\x00\x00\x00\x06\x00\x01\x00\x05\x01\xE0", 14);
  bytes += Track(std::string("\x00\xFF\x03\x09", 4) + "Conductor" + std::string(1, '\0') +
                 Signature(4, 2) + std::string("\x96\x40", 2) + Signature(6, 3) +
                 std::string("\x88\x60", 2) + Signature(2, 2));
  bytes += Track(std::string("\x00\xFF\x03\x05", 4) + "Flute" + std::string(1, '\0') +
                 Signature(3, 2) + std::string("\x00\x90\x3C\x40\xA7\x08\x80\x3C\x40", 9));
  bytes += Track(std::string(1, '\0') + Signature(0, 2) +
                 std::string("\x00\x91\x40\x40\x64\x81\x40\x40", 8));
  bytes += Track(std::string("\x00\x99\x24\x40\x10\x89\x24\x40", 8));
  bytes += Track(std::string("\x00\xFF\x03\x08  Oboe\0\0", 12) +
                 std::string("\x00\x92\x43\x40\x10\x82\x43\x40", 8));
  MidiFile file;
  MidiFileFault fault;
  ASSERT_TRUE(ReadMidiFile(bytes, file, fault)) << fault.offset;
  MidiFileOutline outline(file, 100);
  // The player's cursor and the engine's note_started, as they come.
  outline.AtEvent(1, 2);
  outline.Note(0);
  outline.AtEvent(4, 1);
  outline.Note(1);
  outline.AtEvent(2, 1);
  outline.Note(2);
  EXPECT_EQ(Dump(outline.Finish()),
            "lanes: Flute | Track 3 | Oboe; bars: 0 3/4 3/2 25/12 31/12; notes: 0>0 1>2 2>1");
}

}  // namespace
}  // namespace kvar
