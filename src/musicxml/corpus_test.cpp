// The corpus of real MusicXML scores (tests/corpus/musicxml): every file is
// read, played through the test engine and written back. A file refused
// must be one of the broken ones; every written score reads back to the
// same sounding notes (part, voice, onset, key, duration; tied chains
// joined), and where the input is valid MusicXML 4.0 so is the output
// (checked with xmllint against the schema kept in tests/schema). With a
// just tone system every written pitch is the engine's within 0.0001
// semitones. The .mxl files, made from corpus scores, come back zipped.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "musicxml/conversion.h"
#include "musicxml/musicxml_test_util.h"
#include "musicxml/score_reader.h"
#include "musicxml/spelling.h"
#include "musicxml/test_engine.h"

namespace kvar {
namespace musicxml {
namespace {

const std::string kCorpus = KVAR_SOURCE_DIR "/tests/corpus/musicxml";

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  DIR* dir = opendir(kCorpus.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n.size() > 4 &&
        (n.compare(n.size() - 4, 4, ".xml") == 0 || n.compare(n.size() - 4, 4, ".mxl") == 0))
      names.push_back(n);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sounding notes of a score, one line each, in a canonical order.
std::string NotesDump(const Score& score) {
  std::vector<std::string> lines;
  for (const Sound& s : score.sounds) {
    const NoteElement& e = score.notes[s.elements.front()];
    lines.push_back(std::to_string(s.part) + " v" + e.voice + " " + TimeText(s.onset) + " k" +
                    std::to_string(s.key) + " " + TimeText(s.end - s.onset) +
                    (s.grace ? " grace" : ""));
  }
  std::sort(lines.begin(), lines.end());
  std::string dump;
  for (const std::string& l : lines) dump += l + "\n";
  return dump;
}

struct Converted {
  bool read = false;
  Error error;
  std::string output;
  std::string before, after;  // the notes dumps
};

Converted Convert(const std::string& bytes, const std::string& keys) {
  Converted c;
  Conversion conversion;
  c.read = conversion.Read(bytes, &c.error);
  if (!c.read) return c;
  TestEngine engine(conversion.Listener());
  if (!keys.empty()) engine.type_keys(ScoreTime(0), 0, keys);
  conversion.Play(&engine);
  c.before = NotesDump(conversion.GetScore());
  conversion.Write(WriteOptions(), &c.output);
  Conversion again;
  Error e;
  if (again.Read(c.output, &e))
    c.after = NotesDump(again.GetScore());
  else
    c.after = "does not read back: " + e.Message();
  return c;
}

TEST(MusicXmlCorpus, EveryScoreConvertsToTheSameNotesAndStaysValid) {
  std::vector<std::string> names = CorpusFiles();
  ASSERT_GT(names.size(), 280u);
  char folder[] = "/tmp/kvar_musicxml_corpus_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::vector<std::string> written;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Converted c = Convert(ReadFile(kCorpus + "/" + name), "");
    if (name == "shouldfail_Error.xml") {
      EXPECT_FALSE(c.read);
      EXPECT_EQ(c.error.code, ErrorCode::BadPitch);
      continue;
    }
    EXPECT_TRUE(c.read) << c.error.Message();
    if (!c.read) continue;
    EXPECT_EQ(c.before, c.after);
    if (name.compare(name.size() - 4, 4, ".mxl") == 0) {
      EXPECT_EQ(c.output.compare(0, 4, "PK\x03\x04"), 0);
      continue;
    }
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << c.output;
    written.push_back(name);
  }
  std::set<std::string> validIn = SchemaValid(kCorpus, written);
  std::set<std::string> validOut = SchemaValid(folder, written);
  EXPECT_GE(validIn.size(), 263u);
  for (const std::string& name : validIn) EXPECT_TRUE(validOut.count(name)) << name;
  system(("rm -rf '" + std::string(folder) + "'").c_str());
}

TEST(MusicXmlCorpus, JustPitchesAreWrittenAsTheEngineSoundsThem) {
  for (const std::string& name : CorpusFiles()) {
    if (name == "shouldfail_Error.xml") continue;
    SCOPED_TRACE(name);
    Conversion conversion;
    Error error;
    if (!conversion.Read(ReadFile(kCorpus + "/" + name), &error)) continue;
    TestEngine engine(conversion.Listener());
    engine.type_keys(ScoreTime(0), 0, "1");
    conversion.Play(&engine);
    std::string output;
    conversion.Write(WriteOptions(), &output);
    Conversion back;
    ASSERT_TRUE(back.Read(output, &error)) << error.Message();
    const Score& in = conversion.GetScore();
    const Score& out = back.GetScore();
    ASSERT_EQ(in.notes.size(), out.notes.size());
    for (size_t i = 0; i < in.notes.size(); ++i) {
      const NoteElement& e = in.notes[i];
      if (e.sound == kNoSound) continue;
      Pitch p = conversion.Record().PitchAt(static_cast<NoteId>(e.sound), e.onset);
      const NoteElement& w = out.notes[i];
      double written = 12.0 * (w.octave + 1) + NaturalSemitone(w.step) + w.alter + w.transpose;
      EXPECT_NEAR(written, p.semitones(), 1e-4) << "note " << i;
    }
  }
}

}  // namespace
}  // namespace musicxml
}  // namespace kvar
