// The kvar binary over the MusicXML corpus, with the real engine: every
// score that the reader accepts is converted with the just tuning of
// examples/just.klg (key j) and the written score read back. Each played
// note, grace notes too (they take the pitch their key has in the tone
// system in force), must be written at its sounding key's pitch in
// five-limit just intonation on C within 0.0001 semitones,
// and the written score must sound the same notes. shouldfail_Error.xml
// is refused with exit code 2 and nothing written.
//
// Every output of a valid score stays valid MusicXML 4.0: with a tuning
// that leaves the black keys without tone (tests/tunings/white_keys.klg:
// chords lose notes, and no rest is left in a chord), with one whose
// pitches leave MusicXML's octaves (tests/tunings/bohlen_pierce.klg), and
// with /semitones, whose whole alterations and cents lines still give the
// just pitches.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "driver/binary_runner.h"
#include "musicxml/conversion.h"
#include "musicxml/musicxml_test_util.h"
#include "musicxml/spelling.h"

namespace kvar {
namespace {

using testing::ReadFile;
using testing::RunKvar;
using testing::TempFolder;
using testing::WriteFile;

const std::string kCorpus = KVAR_SOURCE_DIR "/tests/corpus/musicxml";

// The just scale of examples/just.klg: the ratio of each pitch class to C.
double JustSemitones(int key) {
  static const double kRatios[12] = {16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,  45.0 / 32,
                                     3.0 / 2,   8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8, 2.0};
  int pc = ((key % 12) + 12) % 12;
  double ratio = pc == 0 ? 1.0 : kRatios[pc - 1];
  return (key - pc) + 12.0 * std::log2(ratio);
}

std::string Notes(const musicxml::Score& score) {
  std::vector<std::string> lines;
  for (const musicxml::Sound& s : score.sounds) {
    const musicxml::NoteElement& e = score.notes[s.elements.front()];
    lines.push_back(std::to_string(s.part) + " " + e.voice + " " +
                    std::to_string(s.onset.numerator()) + "/" +
                    std::to_string(s.onset.denominator()) + " " + std::to_string(s.key) + " " +
                    std::to_string((s.end - s.onset).numerator()) + "/" +
                    std::to_string((s.end - s.onset).denominator()));
  }
  std::sort(lines.begin(), lines.end());
  std::string dump;
  for (const std::string& l : lines) dump += l + "\n";
  return dump;
}

std::vector<std::string> CorpusScores() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(kCorpus.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0) names.push_back(n);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MusicXmlCorpusRun, JustTuningThroughTheEngine) {
  std::vector<std::string> names = CorpusScores();
  ASSERT_GT(names.size(), 280u);
  const std::string just = ReadFile(KVAR_SOURCE_DIR "/examples/just.klg");
  size_t checked = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TempFolder folder;
    std::string input = ReadFile(kCorpus + "/" + name);
    WriteFile(folder / "just.klg", just);
    WriteFile(folder / "score.xml", input);
    testing::KvarResult run = RunKvar(folder.Path(), {"just", "score.xml", "j", "/silent"});
    std::string output = ReadFile(folder / "score.kvar.musicxml");
    if (name == "shouldfail_Error.xml") {
      EXPECT_EQ(run.Status, 2);
      EXPECT_TRUE(output.empty());
      continue;
    }
    ASSERT_EQ(run.Status, 0) << run.Out;
    musicxml::Conversion in, out;
    musicxml::Error error;
    ASSERT_TRUE(in.Read(input, &error));
    ASSERT_TRUE(out.Read(output, &error)) << error.Message();
    EXPECT_EQ(Notes(in.GetScore()), Notes(out.GetScore()));
    const musicxml::Score& before = in.GetScore();
    const musicxml::Score& after = out.GetScore();
    ASSERT_EQ(before.notes.size(), after.notes.size());
    for (size_t i = 0; i < before.notes.size(); ++i) {
      const musicxml::NoteElement& e = before.notes[i];
      if (e.sound == musicxml::kNoSound) continue;
      const musicxml::NoteElement& w = after.notes[i];
      double written = 12.0 * (w.octave + 1) + musicxml::NaturalSemitone(w.step) + w.alter +
                       static_cast<double>(w.transpose);
      int key = before.sounds[static_cast<size_t>(e.sound)].key;
      EXPECT_NEAR(written, JustSemitones(key), 1e-4) << "note " << i;
      ++checked;
    }
  }
  EXPECT_GT(checked, 3000u);
}

// The chords of a score whose notes include a rest: a rest with <chord/>,
// or a chord note after a rest.
int ChordsOnRests(const musicxml::Score& score) {
  int count = 0;
  for (const musicxml::NoteElement& e : score.notes)
    if (e.chord && (e.kind == musicxml::NoteElement::Kind::Rest ||
                    score.notes[e.chord_head].kind == musicxml::NoteElement::Kind::Rest))
      ++count;
  return count;
}

TEST(MusicXmlCorpusRun, OutputsOfValidScoresStayValid) {
  struct Run {
    const char* what;
    const char* tuning;  // in the repository
    const char* key;
    std::vector<std::string> options;
  };
  const Run runs[] = {
      {"keys without tone", "tests/tunings/white_keys.klg", "j", {}},
      {"pitches beyond the octaves", "tests/tunings/bohlen_pierce.klg", "b", {}},
      {"whole semitones", "examples/just.klg", "j", {"/semitones", "/cents"}},
  };
  const std::vector<std::string> names = CorpusScores();
  const std::set<std::string> validIn = musicxml::SchemaValid(kCorpus, names);
  ASSERT_GE(validIn.size(), 263u);
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    TempFolder folder;
    WriteFile(folder / "t.klg", ReadFile(std::string(KVAR_SOURCE_DIR "/") + r.tuning));
    ASSERT_EQ(mkdir((folder / "out").c_str(), 0700), 0);
    std::vector<std::string> written;
    // Notes written as rests, and chord notes taken out for falling silent.
    int64_t rests = 0, silentChords = 0, centsLines = 0;
    for (const std::string& name : validIn) {
      SCOPED_TRACE(name);
      WriteFile(folder / "score.xml", ReadFile(kCorpus + "/" + name));
      std::vector<std::string> args = {"t", "score.xml", r.key, "/silent", "/out=out/" + name};
      args.insert(args.end(), r.options.begin(), r.options.end());
      testing::KvarResult run = RunKvar(folder.Path(), args);
      ASSERT_EQ(run.Status, 0) << run.Out;
      written.push_back(name);
      musicxml::Conversion in, out;
      musicxml::Error error;
      ASSERT_TRUE(in.Read(ReadFile(kCorpus + "/" + name), &error));
      ASSERT_TRUE(out.Read(ReadFile(folder / ("out/" + name)), &error)) << error.Message();
      EXPECT_EQ(ChordsOnRests(out.GetScore()), ChordsOnRests(in.GetScore()));
      for (const musicxml::NoteElement& e : out.GetScore().notes)
        rests += e.kind == musicxml::NoteElement::Kind::Rest;
      for (const musicxml::NoteElement& e : in.GetScore().notes)
        rests -= e.kind == musicxml::NoteElement::Kind::Rest;
      silentChords += static_cast<int64_t>(in.GetScore().notes.size()) -
                      static_cast<int64_t>(out.GetScore().notes.size());
      if (r.options.empty()) continue;
      // Whole alterations; the cents line holds the rest of the pitch.
      const musicxml::Score& before = in.GetScore();
      const musicxml::Score& after = out.GetScore();
      ASSERT_EQ(before.notes.size(), after.notes.size());
      for (size_t i = 0; i < before.notes.size(); ++i) {
        const musicxml::NoteElement& e = before.notes[i];
        if (e.sound == musicxml::kNoSound) continue;
        const musicxml::NoteElement& w = after.notes[i];
        EXPECT_EQ(w.alter, std::round(w.alter)) << "note " << i;
        pugi::xml_node cents = w.node.find_child([](pugi::xml_node c) {
          return strcmp(c.name(), "lyric") == 0 &&
                 strcmp(c.attribute("name").value(), "cents") == 0;
        });
        ASSERT_TRUE(cents) << "note " << i;
        ++centsLines;
        double pitch = 12.0 * (w.octave + 1) + musicxml::NaturalSemitone(w.step) + w.alter +
                       static_cast<double>(w.transpose) +
                       std::atof(cents.child_value("text")) / 100.0;
        EXPECT_NEAR(pitch, JustSemitones(before.sounds[static_cast<size_t>(e.sound)].key), 0.0006)
            << "note " << i;
      }
    }
    std::set<std::string> validOut = musicxml::SchemaValid(folder / "out", written);
    for (const std::string& name : validIn) EXPECT_TRUE(validOut.count(name)) << name;
    // The cases the runs are for did occur.
    if (r.key[0] == 'j' && r.options.empty()) {
      EXPECT_GT(rests, 100);
      EXPECT_GT(silentChords, 10);
    } else if (r.key[0] == 'b') {
      EXPECT_GT(rests + silentChords, 0);
    } else {
      EXPECT_GT(centsLines, 2500);
    }
  }
}

}  // namespace
}  // namespace kvar
