// The conversion keeps every note of real scores. Each corpus score that the
// reader accepts is converted by the kvar binary, and the written score is
// read back: voice by voice, the notes with a key must come out with the
// same onset, key and duration as they went in. Rests may be written
// differently (merged, or left off where a voice ends) and notes get \alter
// ranges, but no note may be lost, moved, lengthened or re-keyed.
//
// With an empty tuning program nothing is retuned, so the lists must match
// piece for piece. With the adaptive example, notes held into a chord that
// needs them at another pitch are written as tied pieces; the tied pieces
// count as one note. A few small scores check the same for rests that end
// a sequence or a segment's voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "driver/binary_runner.h"
#include "guido/corpus_test_util.h"
#include "guido/scanner.h"
#include "guido/score_reader.h"
#include "guido/testing/note_list.h"

namespace kvar {
namespace {

using testing::ReadFile;
using testing::RunKvar;
using testing::TempFolder;
using testing::WriteFile;

size_t CountNotes(const VoiceNotes& voices) {
  size_t count = 0;
  for (const auto& voice : voices) count += voice.second.size();
  return count;
}

// How many pieces of the tree were joined to the note before them in notes,
// its lists read with options.
size_t Joins(const GuidoToken* tree, const VoiceNotes& notes, const NoteListOptions& options) {
  if (!options.JoinTies) return 0;
  NoteListOptions pieces = options;
  pieces.JoinTies = false;
  return CountNotes(ListNotes(tree, pieces)) - CountNotes(notes);
}

struct Tally {
  int Converted = 0;
  int Refused = 0;
  int Altered = 0;     // outputs that carry an \alter range
  int TiesJoined = 0;  // outputs with more tied pieces joined into notes than their input
};

// Converts every accepted corpus score with the tuning file tuning (copied
// into the run folder as t.klg) and the given initial keys, and compares the
// note lists of input and output.
Tally ConvertCorpus(const std::string& tuning, const std::vector<std::string>& keys,
                    const NoteListOptions& options) {
  std::vector<std::string> scores = testing_corpus::CorpusScores();
  EXPECT_FALSE(scores.empty()) << "no scores in " << KVAR_CORPUS_DIR;
  TempFolder folder;
  WriteFile(folder / "t.klg", tuning);
  // The scores are copied into the folder one at a time; their provenance
  // goes with them.
  WriteFile(folder / "SOURCES.md", ReadFile(std::string(KVAR_CORPUS_DIR) + "/SOURCES.md"));
  std::vector<std::string> args = {"t", "s"};
  args.insert(args.end(), keys.begin(), keys.end());

  Tally tally;
  for (const std::string& name : scores) {
    std::string path = std::string(KVAR_CORPUS_DIR) + "/" + name;
    GuidoReadResult inputRead = ScoreReader().Read(path);
    GuidoToken* input = inputRead.Tree.get();
    if (!input) {
      ++tally.Refused;
      continue;
    }
    VoiceNotes read = ListNotes(input, options);
    std::string expected = DumpNotes(read);
    size_t inputJoins = Joins(input, read, options);

    WriteFile(folder / "s.gmn", ReadFile(path));
    testing::KvarResult run = RunKvar(folder.Path(), args);
    EXPECT_EQ(run.Status, 0) << name << "\n" << run.Out << run.Err;
    GuidoReadResult outputRead = ScoreReader().Read(folder / "s.gmm");
    GuidoToken* output = outputRead.Tree.get();
    if (!output) {
      ADD_FAILURE() << name << ": the written score cannot be read back, error "
                    << outputRead.Error.number << " in line " << outputRead.Error.line << ", "
                    << (outputRead.Error.column - 1);
      continue;
    }
    ++tally.Converted;
    VoiceNotes written = ListNotes(output, options);
    EXPECT_EQ(DumpNotes(written), expected) << name;
    if (Joins(output, written, options) > inputJoins) ++tally.TiesJoined;
    if (ReadFile(folder / "s.gmm").find("\\alter<") != std::string::npos) ++tally.Altered;
    std::remove((folder / "s.gmm").c_str());
  }
  std::cout << "corpus: " << tally.Converted << " scores converted, " << tally.Refused
            << " refused by the reader, " << tally.Altered << " with alterations, "
            << tally.TiesJoined << " with tied pieces\n";
  EXPECT_GT(tally.Converted, 0) << "no corpus score was converted";
  return tally;
}

TEST(CorpusNotes, EmptyTuningKeepsEveryNote) {
  Tally tally = ConvertCorpus("", {}, NoteListOptions());
  // Nothing is retuned, so nothing is altered.
  EXPECT_EQ(tally.Altered, 0);
}

TEST(CorpusNotes, AdaptiveTuningKeepsEveryNote) {
  NoteListOptions options;
  options.JoinTies = true;
  // The key a starts the adaptive logic.
  Tally tally = ConvertCorpus(ReadFile(std::string(KVAR_SOURCE_DIR) + "/examples/adaptive.klg"),
                              {"a"}, options);
  // The run must really retune, or this test would prove nothing. The few
  // scores the original subset reads hold no note that the logic re-pitches
  // while it sounds (their ties came from notes re-struck at the pitch they
  // had); WideConversion.AdaptiveCorpusReadsBack has such notes.
  EXPECT_GT(tally.Altered, 0);
}

// Small scores whose sequences and segments end with rests: the notes after
// each container must keep their onsets, which they lose when the rests are
// dropped without keeping the container's length.
TEST(CorpusNotes, RestsAtTheEndOfAVoiceKeepLaterOnsets) {
  const char* scores[] = {
      "[ c _ ] [ d ]",        "{ [ c _ ], [ e ] } d", "[ _ ] d",
      "{ c c c, e _ _ _ } d", "{ c, _ _ } d",         "[ { c, e _/2 } d ] e",
  };
  TempFolder folder;
  WriteFile(folder / "t.klg", "");
  for (const char* score : scores) {
    WriteFile(folder / "s.gmn", score);
    GuidoReadResult inputRead = ScoreReader().Read(folder / "s.gmn");
    GuidoToken* input = inputRead.Tree.get();
    ASSERT_NE(input, nullptr) << score;
    std::string expected = DumpNotes(ListNotes(input));
    testing::KvarResult run = RunKvar(folder.Path(), {"t", "s"});
    EXPECT_EQ(run.Status, 0) << score << "\n" << run.Out << run.Err;
    GuidoReadResult outputRead = ScoreReader().Read(folder / "s.gmm");
    GuidoToken* output = outputRead.Tree.get();
    ASSERT_NE(output, nullptr) << score;
    EXPECT_EQ(DumpNotes(ListNotes(output)), expected) << score;
  }
}

}  // namespace
}  // namespace kvar
