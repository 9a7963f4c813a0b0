// Hostile MusicXML inputs, most kept in fuzz/findings/musicxml-* from the
// trial that found them: documents the reader and the writer read
// differently. Each is converted so that the written document reads back
// as the same notes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "musicxml/musicxml_test_util.h"

namespace kvar {
namespace musicxml {
namespace {

std::string Finding(const std::string& name) {
  std::ifstream in(std::string(KVAR_SOURCE_DIR) + "/fuzz/findings/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// The sounding notes of a score, as the MusicXML fuzzer compares them:
// part, voice, onset, key and length, tied chains joined.
std::string Sounding(const Score& score) {
  std::multimap<std::string, int> lines;
  for (const Sound& s : score.sounds) {
    const NoteElement& e = score.notes[s.elements.front()];
    lines.insert({std::to_string(s.part) + " " + e.voice + " " + TimeText(s.onset) + " " +
                      std::to_string(s.key) + " " + TimeText(s.end - s.onset),
                  0});
  }
  std::string dump;
  for (const auto& l : lines) dump += l.first + "\n";
  return dump;
}

// Converts document, keys typed first, and reads the written document
// again: the notes both sound, or the error.
std::string ReadBack(const std::string& document, const std::string& keys, std::string* before) {
  Conversion conversion;
  Error error;
  if (!conversion.Read(document, &error)) return "error: " + error.Message();
  TestEngine engine(conversion.Listener());
  if (!keys.empty()) engine.type_keys(ScoreTime(0), 0, keys);
  conversion.Play(&engine);
  *before = Sounding(conversion.GetScore());
  std::string written;
  if (!conversion.Write(WriteOptions(), &written)) return "error: not written";
  Conversion again;
  if (!again.Read(written, &error)) return "error reading back: " + error.Message();
  return Sounding(again.GetScore());
}

// Where reader and writer read one element differently, the written
// document sounds other notes: of two <duration>s both take the first, and
// a <chord/> the reader ignores (nothing before it in its measure) is not
// copied into a note's later pieces.
TEST(MusicXmlHostileInputs, ReaderAndWriterReadBrokenNotesAlike) {
  // The trial's documents, with a key that switches the test engine's
  // tone system while their first note sounds. (The tone systems typed
  // first move notes by less than half a semitone, so that the written
  // pieces keep the key they sound.)
  auto Split = [](std::string document) {
    return document.replace(document.find("klangor key j"), 13, "klangor key 3");
  };
  const std::string split = "<backup><duration>2</duration></backup>" + Words("klangor key 3") +
                            "<forward><duration>2</duration></forward>";
  struct Case {
    const char* what;
    std::string document;
  } cases[] = {
      {"two durations (the trial's)", Split(Finding("musicxml-two-durations.musicxml"))},
      {"a chord on the first note (the trial's)",
       Split(Finding("musicxml-chord-on-first-note.musicxml"))},
      {"two durations, split",
       PartwiseScore({Measures({Divisions(1) +
                                "<note><pitch><step>E</step><octave>4</octave></pitch>"
                                "<duration>3</duration><duration>4</duration></note>" +
                                split})})},
      {"a chord on the first note, split",
       PartwiseScore(
           {Measures({Divisions(1) + Note("E4", 4).replace(0, 6, "<note><chord/>") + split})})},
      {"a chord after a backup, split",
       PartwiseScore(
           {Measures({Divisions(1) + Note("C4", 4) + "<backup><duration>4</duration></backup>" +
                      Note("E4", 4).replace(0, 6, "<note><chord/>") + split})})},
  };
  for (const Case& c : cases) {
    for (const char* keys : {"", "1"}) {
      std::string before;
      EXPECT_EQ(ReadBack(c.document, keys, &before), before) << c.what << ", keys " << keys;
    }
  }
}

}  // namespace
}  // namespace musicxml
}  // namespace kvar
