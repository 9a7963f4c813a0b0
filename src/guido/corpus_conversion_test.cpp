// The corpus through the whole conversion in the wider GUIDO syntax: with
// an empty tuning program every note of every score the reader accepts
// comes out with its onset, key and duration; with a retuning one the
// written scores read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/binary_runner.h"
#include "guido/corpus_test_util.h"
#include "guido/scanner.h"
#include "guido/score_reader.h"
#include "guido/testing/note_list.h"
#include "guido/token_tree.h"

namespace kvar {
namespace {

// Every case reads, lists and converts in the wider syntax.
ScoreReadOptions WideRead() {
  ScoreReadOptions options;
  options.WideSyntax = true;
  return options;
}

NoteListOptions WideNotes() {
  NoteListOptions options;
  options.WideSyntax = true;
  return options;
}

// The notes of a score file, or "refused" when it does not read.
std::string NotesOf(const std::string& path) {
  GuidoReadResult treeRead = ScoreReader(WideRead()).Read(path);
  std::unique_ptr<GuidoToken> tree = std::move(treeRead.Tree);
  if (!tree) return "refused: error " + std::to_string(treeRead.Error.number);
  return DumpNotes(ListNotes(tree.get(), WideNotes()));
}

TEST(WideConversion, CorpusKeepsEveryNote) {
  std::vector<std::string> files = testing_corpus::CorpusScores();
  ASSERT_FALSE(files.empty()) << KVAR_CORPUS_DIR;

  testing::TempFolder folder;
  testing::WriteFile(folder / "t.klg", "");
  // The scores are copied into the folder one at a time; their provenance
  // goes with them.
  testing::WriteFile(folder / "SOURCES.md",
                     testing::ReadFile(std::string(KVAR_CORPUS_DIR) + "/SOURCES.md"));
  int converted = 0;
  for (const std::string& name : files) {
    std::string input = std::string(KVAR_CORPUS_DIR) + "/" + name;
    std::string notes = NotesOf(input);
    if (notes.compare(0, 8, "refused:") == 0) continue;  // pinned in WideReader.Corpus
    testing::WriteFile(folder / "s.gmn", testing::ReadFile(input));
    testing::KvarResult run = testing::RunKvar(folder.Path(), {"t", "s", "/guido", "/silent"});
    ASSERT_EQ(run.Status, 0) << name << "\n" << run.Out << run.Err;
    EXPECT_EQ(NotesOf(folder / "s.gmm"), notes) << name;
    converted++;
  }
  EXPECT_GT(converted, 0);
  std::cout << converted << " of " << files.size() << " corpus scores converted\n";
}

// Corpus scores whose notes are written together ("fe", "ga", "ccccc") or
// dotted without a length ("c."): the reader plays what GUIDO plays, here
// spelled out note by note in the twin, and so does the converted score.
TEST(WideConversion, CorpusNamesAndDotsAsGuidoReadsThem) {
  struct Row {
    const char* file;
    const char* twin;
  };
  const Row rows[] = {
      {"guidolib_doc_papers_2012-jim_conf_demos_rythm_pitch.gmn", "[ c d e f e g ]"},
      {"guidolib_doc_papers_2012-jim_conf_demos_slurs_slur2.gmn", "[ f g a b ]"},
      {"guidolib_regression-tests_beams_beam2.gmn",
       "{ [ _/16 c2*3/8 c/16 c c*7/16 c/32 c _/32 c c c c c c c c c c c c c c _ ],"
       "  [ f2/8 a a a a a a a a a a a a ] }"},
      {"guidolib_gmn-examples_tags_dots.gmn",
       "{ [ { c*3/16, e*3/16, g*3/16 } c/8 c/4 c*3/8 c*3/8 c*3/8 ],"
       "  [ c*3/8 c*3/8 c*3/8 ], [ c*3/8 c/4 d*7/16 e*7/16 f*7/16 ] }"},
  };
  testing::TempFolder folder;
  testing::WriteFile(folder / "t.klg", "");
  testing::WriteFile(folder / "SOURCES.md",
                     testing::ReadFile(std::string(KVAR_CORPUS_DIR) + "/SOURCES.md"));
  for (const Row& r : rows) {
    testing::WriteFile(folder / "twin.gmn", r.twin);
    std::string expected = NotesOf(folder / "twin.gmn");
    std::string input = std::string(KVAR_CORPUS_DIR) + "/" + r.file;
    EXPECT_EQ(NotesOf(input), expected) << r.file;
    testing::WriteFile(folder / "s.gmn", testing::ReadFile(input));
    testing::KvarResult run = testing::RunKvar(folder.Path(), {"t", "s", "/guido", "/silent"});
    ASSERT_EQ(run.Status, 0) << r.file << "\n" << run.Out << run.Err;
    EXPECT_EQ(NotesOf(folder / "s.gmm"), expected) << r.file;
  }
}

// The onsets of the keyed notes, each once.
std::set<std::pair<long, long>> Onsets(const std::string& path) {
  std::set<std::pair<long, long>> onsets;
  GuidoReadResult treeRead = ScoreReader(WideRead()).Read(path);
  std::unique_ptr<GuidoToken> tree = std::move(treeRead.Tree);
  if (!tree) return onsets;
  for (const auto& voice : ListNotes(tree.get(), WideNotes())) {
    for (const ListedNote& n : voice.second) {
      long g = frac::gcd(n.Onset.n, n.Onset.d);
      onsets.insert({n.Onset.n / g, n.Onset.d / g});
    }
  }
  return onsets;
}

// With a tuning program that retunes and ties (the adaptive example, started
// by the key a), written keys may move with the tone system and held notes
// are split into tied pieces; but the score must read back, and a note must
// still begin wherever one began.
TEST(WideConversion, AdaptiveCorpusReadsBack) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "t.klg",
                     testing::ReadFile(std::string(KVAR_SOURCE_DIR) + "/examples/adaptive.klg"));
  testing::WriteFile(folder / "SOURCES.md",
                     testing::ReadFile(std::string(KVAR_CORPUS_DIR) + "/SOURCES.md"));
  int altered = 0;
  int tied = 0;  // scores without ties written with some
  for (const std::string& name : testing_corpus::CorpusScores()) {
    std::string input = std::string(KVAR_CORPUS_DIR) + "/" + name;
    if (NotesOf(input).compare(0, 8, "refused:") == 0) continue;
    testing::WriteFile(folder / "s.gmn", testing::ReadFile(input));
    testing::KvarResult run = testing::RunKvar(folder.Path(), {"t", "s", "a", "/guido", "/silent"});
    ASSERT_EQ(run.Status, 0) << name << "\n" << run.Out << run.Err;
    GuidoReadResult outputRead = ScoreReader(WideRead()).Read(folder / "s.gmm");
    std::unique_ptr<GuidoToken> output = std::move(outputRead.Tree);
    ASSERT_TRUE(output) << name << ": error " << outputRead.Error.number << " in line "
                        << outputRead.Error.line << ", " << (outputRead.Error.column - 1) << "\n"
                        << outputRead.ErrorLine;
    std::set<std::pair<long, long>> in = Onsets(input), out = Onsets(folder / "s.gmm");
    EXPECT_TRUE(std::includes(out.begin(), out.end(), in.begin(), in.end())) << name;
    std::string written = testing::ReadFile(folder / "s.gmm");
    if (written.find("\\alter<") != std::string::npos) altered++;
    if (written.find("\\tie(") != std::string::npos &&
        testing::ReadFile(input).find("\\tie") == std::string::npos)
      tied++;
  }
  // The run must really retune, and split notes held into a chord that
  // re-pitches them, or this would prove nothing.
  EXPECT_GT(altered, 0);
  EXPECT_GT(tied, 0);
}

}  // namespace
}  // namespace kvar
