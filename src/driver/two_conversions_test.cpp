// Two whole runs in one process at the same time: each compiles its own
// tuning program and converts its own score (with /midi), and everything
// they write is the same as when they run one after the other. A run keeps all its state in
// its own objects, so nothing of one can reach the other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/kvar_main.h"

namespace kvar {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A four-voice chorale of `bars` bars in which chords change on every beat
// and a held bass is retuned under them.
std::string Chorale(int bars) {
  const char* voices[4][4] = {{"e2", "f2", "g2", "e2"},
                              {"c2", "c2", "d2", "c2"},
                              {"g1", "a1", "h1", "g1"},
                              {"c1/2", "", "g0/2", ""}};
  std::string score = "{ ";
  for (int v = 0; v < 4; ++v) {
    score += v ? ", [ " : "[ ";
    for (int b = 0; b < bars; ++b) {
      for (const char* note : voices[v])
        if (*note) score += std::string(note) + (v == 3 ? " " : "/4 ");
      score += "| ";
    }
    score += "]";
  }
  return score + " }\n";
}

struct KvarRun {
  std::string folder;
  std::string tuning;  // file name in folder, without .klg
  std::string keys;
};

int RunKvar(const KvarRun& run) {
  std::vector<std::string> args = {"kvar", run.folder + "/" + run.tuning, run.folder + "/score",
                                   "/midi", "/silent"};
  if (!run.keys.empty()) args.insert(args.begin() + 3, run.keys);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return KvarMain(static_cast<int>(argv.size()), argv.data());
}

// What a run wrote: the score and the MIDI file.
std::string Outputs(const KvarRun& run) {
  return ReadAll(run.folder + "/score.gmm") + "\n--\n" + ReadAll(run.folder + "/score.mid");
}

TEST(TwoConversions, AtOnceTheyWriteWhatTheyWriteOneAfterTheOther) {
  const std::string base = ::testing::TempDir() + "two_conversions_" + std::to_string(getpid());
  std::vector<KvarRun> runs = {{base + "_a", "adaptive", "a"}, {base + "_b", "just", "j"}};
  for (const KvarRun& run : runs) {
    std::filesystem::create_directories(run.folder);
    WriteAll(run.folder + "/" + run.tuning + ".klg",
             ReadAll(std::string(KVAR_SOURCE_DIR) + "/examples/" + run.tuning + ".klg"));
  }
  WriteAll(runs[0].folder + "/score.gmn", Chorale(3000));
  WriteAll(runs[1].folder + "/score.gmn", "[ " + Chorale(2000) + " c e g c2 ]\n");

  std::vector<std::string> alone;
  for (const KvarRun& run : runs) {
    ASSERT_EQ(RunKvar(run), 0) << run.tuning;
    alone.push_back(Outputs(run));
    ASSERT_NE(alone.back().find("\\alter"), std::string::npos) << run.tuning << " retunes nothing";
  }
  for (int round = 0; round < 3; ++round) {
    int codes[2] = {-1, -1};
    std::thread first([&] { codes[0] = RunKvar(runs[0]); });
    std::thread second([&] { codes[1] = RunKvar(runs[1]); });
    first.join();
    second.join();
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(codes[i], 0) << runs[i].tuning;
      EXPECT_EQ(Outputs(runs[i]), alone[i]) << runs[i].tuning << " in round " << round;
    }
  }
  for (const KvarRun& run : runs) std::filesystem::remove_all(run.folder);
}

}  // namespace
}  // namespace kvar
