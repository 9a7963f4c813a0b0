// The Scala corpus (tests/corpus/scala/) through the real kvar binary: every
// good scale plays a score as the tuning file, every good mapping plays
// through /kbm= with a scale that fits it, and every file of bad/ ends the
// run with code 3 and a message that names the file and its line. Large
// Scala files take the memory of their longest line, not of all of them,
// and one too large for the memory ends the run with code 5.
#include "driver/scala_corpus.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "driver/binary_runner.h"

// The address sanitizer cannot run within a bound on the address space.
#if defined(__SANITIZE_ADDRESS__)
#define KVAR_SCALA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVAR_SCALA_SANITIZED 1
#endif
#endif

namespace kvar {
namespace {

using testing::FilesEndingIn;
using testing::ReadFile;
using testing::RunKvar;
using testing::TempFolder;
using testing::WriteFile;

const std::string kCorpus = KVAR_SCALA_CORPUS_DIR;

// A score over two octaves from c-1, so that every place of a tuning up to
// 24 keys wide is played, in a chord and one note after the other.
const char* const kScore =
    "[ {c-1/2, e, g, c0, e, g} c-1/16 c# d d# e f f# g g# a a# b "
    "c0 c# d d# e f f# g g# a a# b c1/4 ]\n";

void Copy(const std::string& from, const std::string& to) { WriteFile(to, ReadFile(from)); }

TEST(ScalaCorpusRuns, GoodScalesPlay) {
  std::vector<std::string> scales = FilesEndingIn(kCorpus, ".scl");
  ASSERT_GE(scales.size(), 16u);
  for (const std::string& name : scales) {
    SCOPED_TRACE(name);
    TempFolder dir;
    Copy(kCorpus + "/" + name, dir / "scale.scl");
    WriteFile(dir / "s.gmn", kScore);
    testing::KvarResult r = RunKvar(dir.Path(), {"scale.scl", "s"});
    EXPECT_EQ(0, r.Status) << r.Out;
    EXPECT_NE(std::string::npos,
              r.Out.find("  mapping: none (degree 0 on key 60 at 261.6256 Hz)\n"))
        << r.Out;
    // Degree 0 sounds on c0 at its tempered pitch: written without an
    // alteration.
    EXPECT_NE(std::string::npos, ReadFile(dir / "s.gmm").find(", c0,")) << ReadFile(dir / "s.gmm");
  }
}

TEST(ScalaCorpusRuns, GoodMappingsPlay) {
  std::vector<std::string> mappings = FilesEndingIn(kCorpus, ".kbm");
  ASSERT_GE(mappings.size(), 32u);
  for (const std::string& name : mappings) {
    SCOPED_TRACE(name);
    TempFolder dir;
    Copy(kCorpus + "/" + testing::ScaleFor(name), dir / "scale.scl");
    Copy(kCorpus + "/" + name, dir / "map.kbm");
    WriteFile(dir / "s.gmn", kScore);
    testing::KvarResult r = RunKvar(dir.Path(), {"scale.scl", "s", "/kbm=map.kbm"});
    EXPECT_EQ(0, r.Status) << r.Out;
    EXPECT_NE(std::string::npos, r.Out.find("  mapping: map.kbm\n")) << r.Out;
    EXPECT_NE(std::string::npos, r.Out.find("Saving s.gmm ... OK\n")) << r.Out;
  }
}

TEST(ScalaCorpusRuns, BadFilesAreRefusedWithTheirLine) {
  const std::map<std::string, int> lines = {
      {"badnote.scl", 12},
      {"blanknote.scl", 12},
      {"extraline.scl", 23},
      {"missingnote.scl", 4},
      {"blank-line.kbm", 27},
      {"empty-bad.kbm", 16},
      {"empty-extra.kbm", 18},
      {"extraline-long.kbm", 34},
      {"garbage-key.kbm", 26},
      {"missing-note.kbm", 4},
      // Read, but no tone system holds their tuning.
      {"zero_period.scl", 3},
      {"negative_period.scl", 4},
      {"huge_ratio_2p62.scl", 3},
      {"huge_ratio_2p200.scl", 3},
      {"freq_huge.kbm", 6},
      {"missing_degree.kbm", 19},
      {"degree_neg_big.kbm", 8},
  };
  std::vector<std::string> bad = FilesEndingIn(kCorpus + "/bad", "");
  bad.erase(
      std::remove_if(bad.begin(), bad.end(), [](const std::string& n) { return n[0] == '.'; }),
      bad.end());
  ASSERT_EQ(lines.size(), bad.size());
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(lines.count(name));
    TempFolder dir;
    WriteFile(dir / "s.gmn", kScore);
    std::vector<std::string> args;
    if (name.compare(name.size() - 4, 4, ".scl") == 0) {
      Copy(kCorpus + "/bad/" + name, dir / name);
      args = {name, "s"};
    } else {
      Copy(kCorpus + "/12-intune.scl", dir / "scale.scl");
      Copy(kCorpus + "/bad/" + name, dir / name);
      args = {"scale.scl", "s", "/kbm=" + name};
    }
    testing::KvarResult r = RunKvar(dir.Path(), args);
    EXPECT_EQ(3, r.Status) << r.Out;
    std::string expected = "Translation interrupted !\nError: Scala-Datei " + name + ", Zeile " +
                           std::to_string(lines.at(name)) + ": ";
    EXPECT_NE(std::string::npos, r.Out.find(expected)) << r.Out;
    EXPECT_FALSE(testing::FolderFiles(dir.Path()).count("s.gmm"));
  }
}

// A scale after ten million comment lines (20 MB) reads within 200 MB of
// address space, as the tuning and as a tone system of a program; a line
// of 64 MB does not fit in 64 MB and ends the run with code 5 and its
// message rather than an abort.
TEST(ScalaCorpusRuns, LargeFilesWithinTheMemory) {
#ifdef KVAR_SCALA_SANITIZED
  GTEST_SKIP() << "needs a build without the address sanitizer";
#else
  const std::string scale = "desc\n2\n100.0\n2/1\n";
  const std::string program = "TONSYSTEM big = SCALA <big.scl>\nLOGIK l TASTE a = big [ ]\n";
  const struct {
    const char* what;
    std::string text;  // big.scl
    rlim_t limit;
    int status;
  } cases[] = {
      {"ten million comment lines",
       "! x\n" +
           [] {
             std::string lines;
             for (int i = 0; i < 10000000; ++i) lines += "!\n";
             return lines;
           }() +
           scale,
       rlim_t(200) << 20, 0},
      {"a description of 64 MB", std::string(64 << 20, 'd') + "\n2\n100.0\n2/1\n", rlim_t(64) << 20,
       5},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    WriteFile(dir / "big.scl", c.text);
    WriteFile(dir / "t.klg", program);
    WriteFile(dir / "s.gmn", "[c d]");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"big.scl", "s"}, {"t", "s", "a"}}) {
      SCOPED_TRACE(std::string(c.what) + ", " + args[0]);
      testing::KvarResult r = RunKvar(dir.Path(), args, c.limit);
      EXPECT_EQ(c.status, r.Status) << r.Out;
      EXPECT_EQ(c.status == 0 ? "" : "kvar: out of memory\n", r.Err);
      if (c.status == 0) {
        // Two keys a period (an octave) apart: the scale was played.
        EXPECT_NE(std::string::npos, ReadFile(dir / "s.gmm").find("[c6 c7]")) << r.Out;
      } else {
        EXPECT_FALSE(testing::FolderFiles(dir.Path()).count("s.gmm"));
      }
      unlink((dir / "s.gmm").c_str());
    }
  }
#endif
}

}  // namespace
}  // namespace kvar
