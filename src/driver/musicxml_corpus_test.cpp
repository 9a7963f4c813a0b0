// The kvar binary over the MusicXML corpus, with the real engine: every
// score that the reader accepts is converted with the just tuning of
// examples/just.klg (key j) and the written score read back. Each played
// note, grace notes too (they take the pitch their key has in the tone
// system in force), must be written at its sounding key's pitch in
// five-limit just intonation on C within 0.0001 semitones,
// and the written score must sound the same notes. shouldfail_Error.xml
// is refused with exit code 2 and nothing written.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/binary_runner.h"
#include "musicxml/conversion.h"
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

TEST(MusicXmlCorpusRun, JustTuningThroughTheEngine) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(kCorpus.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0) names.push_back(n);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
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

}  // namespace
}  // namespace kvar
