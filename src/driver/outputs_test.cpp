// The outputs through the whole program: the score and the MIDI file replace
// the old ones only when complete. A write that fails (a file size limit
// stands in for a full disk: writes past it fail as they would there)
// leaves the old file and says why; a file-size limit whose signal would
// end the process leaves no temporary of any output behind; a link at the output's name is
// replaced, its target untouched; two runs at once leave one whole result; a signal at any moment
// of the save leaves the old or the new file whole, and SIGINT, SIGTERM and SIGHUP also remove the
// hidden temporary file. SIGKILL cannot be caught: it may leave the temporary, never a cut output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "driver/binary_runner.h"
#include "midi/wav_render.h"

// The sanitizers make a conversion ten times as slow; there the scores of
// the timing-dependent tests are smaller, with saves that still take
// milliseconds.
#if defined(__SANITIZE_ADDRESS__)
#define KVAR_OUTPUTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVAR_OUTPUTS_SANITIZED 1
#endif
#endif
#ifdef KVAR_OUTPUTS_SANITIZED
constexpr int kBigScore = 30000;
#else
constexpr int kBigScore = 300000;
#endif

namespace kvar {
namespace {

using testing::FolderFiles;
using testing::KvarResult;
using testing::ReadFile;
using testing::RunKvar;
using testing::TempFolder;
using testing::WriteFile;

const std::string kHeader = "\n(* mutated by KVAR Version 0.5 via t *)\n";

std::string Notes(int n) {
  std::string score = "[c1/4";
  for (int i = 1; i < n; ++i) score += " d";
  return score + "]";
}

// The names in folder that are Kvar's temporary files.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > 1 && name[0] == '.' && name.find(".kvar-") != std::string::npos)
        names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

TEST(Outputs, AFailedWriteLeavesTheOldFile) {
  // 20000 notes: the score takes about 40 kB, the MIDI file more than 100 kB.
  struct Case {
    const char* what;
    rlim_t limit;
    const char* failed;  // the output that cannot be written
    bool scoreSaved;
  } cases[] = {
      {"the score fails", 8 << 10, "s.gmm", false},
      {"the MIDI file fails", 80 << 10, "s.mid", true},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    WriteFile(folder / "t.klg", "");
    WriteFile(folder / "s.gmn", Notes(20000));
    WriteFile(folder / "s.gmm", "old score");
    WriteFile(folder / "s.mid", "old midi");
    KvarResult run = RunKvar(folder.Path(), {"t", "s", "/midi"}, 0, 0, c.limit);
    EXPECT_EQ(run.Status, 4) << c.what;
    std::string message = "  Cannot write the file " + std::string(c.failed) + ": File too large\n";
    EXPECT_EQ(run.Out.substr(run.Out.size() - std::min(run.Out.size(), message.size())), message)
        << c.what;
    auto files = FolderFiles(folder.Path());
    EXPECT_EQ(files.size(), 4u) << c.what;  // no temporary left
    EXPECT_EQ(files["s.mid"], "old midi") << c.what;
    if (c.scoreSaved) {
      EXPECT_EQ(files["s.gmm"].substr(0, kHeader.size() + 6), kHeader + "[c d d") << c.what;
    } else {
      EXPECT_EQ(files["s.gmm"], "old score") << c.what;
    }
  }
}

std::string MusicXmlNotes(int n) {
  std::string notes;
  for (int i = 0; i < n; ++i)
    notes += "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration></note>";
  return "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part "
         "id=\"P1\"><part-name>P</part-name></score-part></part-list><part id=\"P1\"><measure "
         "number=\"1\"><attributes><divisions>1</divisions></attributes>" +
         notes + "</measure></part></score-partwise>";
}

// Past a file-size limit (ulimit -f) the kernel sends SIGXFSZ, which would
// end kvar on the spot, its temporary left behind. kvar takes the failed
// write instead: every kind of output fails as on a full disk, with the
// reason, the old file kept and no temporary left.
TEST(Outputs, AFileSizeLimitLeavesNoTemporary) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    rlim_t limit;
    const char* failed;   // the output that cannot be written
    std::string message;  // the end of the messages
    bool onStderr;        // the report's failure is told there
  } cases[] = {
      {"the score", {"t", "s"}, 8 << 10, "s.gmm", "", false},
      {"the MIDI file", {"t", "s", "/midi"}, 100 << 10, "s.mid", "", false},
      {"the picture", {"t", "s", "/svg"}, 1 << 20, "s.kvar.svg", "", false},
      {"a MusicXML score's result", {"t", "x.musicxml"}, 64 << 10, "x.kvar.musicxml", "", false},
      {"a MIDI file's result", {"t", "m.mid"}, 100 << 10, "m.kvar.mid", "", false},
      {"the tuning picture", {"t", "/svg"}, 1 << 10, "t.kvar.svg", "", false},
      {"the audio", {"t", "s", "/wav"}, 1 << 20, "s.kvar.wav", "", false},
      {"the report",
       {"t", "w", "/report"},
       16 << 10,
       "kvar.rep",
       "kvar: could not write the report file kvar.rep: File too large\n",
       true},
  };
  TempFolder inputs;
  WriteFile(inputs / "t.klg", "");
  WriteFile(inputs / "s.gmn", Notes(20000));
  WriteFile(inputs / "x.musicxml", MusicXmlNotes(2000));
  // 1000 unknown note names: a short score and a long report of warnings.
  std::string rests = "[";
  for (int i = 0; i < 1000; ++i) rests += "x ";
  WriteFile(inputs / "w.gmn", rests + "]");
  // A MIDI file of 20000 notes: the MIDI file written of s.gmn.
  ASSERT_EQ(RunKvar(inputs.Path(), {"t", "s", "/midi", "/silent"}).Status, 0);
  WriteFile(inputs / "m.mid", ReadFile(inputs / "s.mid"));
  // The audio is rendered where the build has FluidSynth and the system's
  // sound font is there.
  const bool renders =
      WavRenderingAvailable() && KindOfSoundFont(kDefaultSoundFont) == SoundFontKind::File;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.failed == std::string("s.kvar.wav") && !renders) continue;
    TempFolder folder;
    for (const char* name : {"t.klg", "s.gmn", "x.musicxml", "w.gmn", "m.mid"})
      WriteFile(folder / name, ReadFile(inputs / name));
    WriteFile(folder / c.failed, "old");
    KvarResult run = RunKvar(folder.Path(), c.args, 0, 0, c.limit, true);
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.Status, 4);
    std::string message = c.message.empty() ? "  Cannot write the file " + std::string(c.failed) +
                                                  ": File too large\n"
                                            : c.message;
    const std::string& said = c.onStderr ? run.Err : run.Out;
    EXPECT_EQ(said.substr(said.size() - std::min(said.size(), message.size())), message) << said;
    EXPECT_EQ(ReadFile(folder / c.failed), "old");
    EXPECT_EQ(Temporaries(folder.Path()), std::vector<std::string>());
  }
}

// Every file a run reads is an input, and no output replaces one: the
// mapping named by /kbm= or found beside a scale, the Scala files a tuning
// program names (and the mapping beside such a scale), the sound font.
// Each kind of output refuses, and so does the report, which finds the
// Scala files of a program only once the program is compiled.
TEST(Outputs, NoOutputReplacesAnInput) {
  const std::string scales =
      std::string(KVAR_SOURCE_DIR) + "/tests/e2e/klangor_scala_tonesystem/sub/scales/";
  const std::string program =
      ReadFile(std::string(KVAR_SOURCE_DIR) + "/tests/e2e/klangor_scala_tonesystem/sub/t.klg");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* input;  // the input the output would have replaced
    bool report;        // the report file, a hard link to the input, is refused
  } cases[] = {
      {"the score over the mapping of /kbm=",
       {"six.scl", "s", "/kbm=map.kbm", "/out=map.kbm"},
       "map.kbm",
       false},
      {"the score over the mapping beside the scale",
       {"six.scl", "s", "/out=six.kbm"},
       "six.kbm",
       false},
      {"the score over a scale of the program",
       {"t", "s", "/out=scales/six.scl"},
       "scales/six.scl",
       false},
      {"the score over a mapping of the program",
       {"t", "s", "/out=scales/fifths.kbm"},
       "scales/fifths.kbm",
       false},
      {"the score over the mapping beside a scale of the program",
       {"t", "s", "/out=scales/meantone.kbm"},
       "scales/meantone.kbm",
       false},
      {"the score over the sound font",
       {"t", "s", "/soundfont=font.sf2", "/out=font.sf2"},
       "font.sf2",
       false},
      {"the score over the sound font of /wav",
       {"t", "s", "/wav", "/soundfont=font.sf2", "/out=font.sf2"},
       "font.sf2",
       false},
      {"a MIDI file's result over the mapping",
       {"six.scl", "m.mid", "/kbm=map.kbm", "/out=map.kbm"},
       "map.kbm",
       false},
      {"a MusicXML score's result over the mapping",
       {"six.scl", "x.musicxml", "/kbm=map.kbm", "/out=map.kbm"},
       "map.kbm",
       false},
      {"the picture over the mapping",
       {"six.scl", "s", "/kbm=s.kvar.svg", "/svg"},
       "s.kvar.svg",
       false},
      {"the tuning picture over the mapping",
       {"six.scl", "/svg", "/kbm=six.kvar.svg"},
       "six.kvar.svg",
       false},
      {"the report over the mapping", {"six.scl", "s", "/kbm=map.kbm", "/report"}, "map.kbm", true},
      {"the report over the sound font",
       {"t", "s", "/soundfont=font.sf2", "/report"},
       "font.sf2",
       true},
      {"the report over a scale of the program", {"t", "s", "/report"}, "scales/six.scl", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    ASSERT_EQ(mkdir((folder / "scales").c_str(), 0755), 0);
    for (const char* name : {"six.scl", "fifths.kbm", "meantone.scl", "meantone.kbm"})
      WriteFile(folder / ("scales/" + std::string(name)), ReadFile(scales + name));
    WriteFile(folder / "t.klg", program);
    WriteFile(folder / "six.scl", ReadFile(scales + "six.scl"));
    WriteFile(folder / "six.kbm", ReadFile(scales + "fifths.kbm"));
    WriteFile(folder / "map.kbm", ReadFile(scales + "fifths.kbm"));
    WriteFile(folder / "s.kvar.svg", ReadFile(scales + "fifths.kbm"));
    WriteFile(folder / "six.kvar.svg", ReadFile(scales + "fifths.kbm"));
    WriteFile(folder / "font.sf2", "RIFF a sound font");
    WriteFile(folder / "s.gmn", "[c d e]");
    WriteFile(folder / "x.musicxml", MusicXmlNotes(3));
    ASSERT_EQ(RunKvar(folder.Path(), {"t", "s", "/midi", "/silent"}).Status, 0);
    ASSERT_EQ(rename((folder / "s.mid").c_str(), (folder / "m.mid").c_str()), 0);
    unlink((folder / "s.gmm").c_str());
    const std::string before = ReadFile(folder / c.input);
    if (c.report) {
      ASSERT_EQ(link((folder / c.input).c_str(), (folder / "kvar.rep").c_str()), 0);
    }
    KvarResult run = RunKvar(folder.Path(), c.args);
    EXPECT_EQ(run.Status, 4);
    if (c.report) {
      EXPECT_EQ(run.Err, "kvar: the report file kvar.rep is the input file " +
                             std::string(c.input) + "; it was not overwritten\n");
      EXPECT_EQ(ReadFile(folder / "kvar.rep"), before);
    } else {
      const std::string message = "  The output file " + std::string(c.input) +
                                  " is the input file " + c.input + "; it was not overwritten\n";
      EXPECT_EQ(run.Out.substr(run.Out.size() - std::min(run.Out.size(), message.size())), message)
          << run.Out;
    }
    EXPECT_EQ(ReadFile(folder / c.input), before);
    EXPECT_EQ(Temporaries(folder.Path()), std::vector<std::string>());
  }
}

// As root the folder's permissions do not apply; the failure at the
// creation of the temporary is tested with the writer itself then.
TEST(Outputs, AFolderThatCannotBeWritten) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write in any folder";
  TempFolder folder;
  WriteFile(folder / "t.klg", "");
  WriteFile(folder / "s.gmn", "[c]");
  WriteFile(folder / "s.gmm", "old score");
  ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);
  KvarResult run = RunKvar(folder.Path(), {"t", "s"});
  chmod(folder.Path().c_str(), 0755);
  EXPECT_EQ(run.Status, 4);
  EXPECT_EQ(ReadFile(folder / "s.gmm"), "old score");
  EXPECT_TRUE(Temporaries(folder.Path()).empty());
}

TEST(Outputs, ALinkAtTheNameIsReplacedNotWrittenThrough) {
  TempFolder folder;
  WriteFile(folder / "t.klg", "");
  WriteFile(folder / "s.gmn", "[c d]");
  WriteFile(folder / "system", "precious");
  ASSERT_EQ(symlink((folder / "system").c_str(), (folder / "s.gmm").c_str()), 0);
  ASSERT_EQ(symlink("system", (folder / "s.mid").c_str()), 0);
  KvarResult run = RunKvar(folder.Path(), {"t", "s", "/midi"});
  EXPECT_EQ(run.Status, 0) << run.Out;
  EXPECT_EQ(ReadFile(folder / "system"), "precious");
  for (const char* name : {"s.gmm", "s.mid"}) {
    struct stat info;
    ASSERT_EQ(lstat((folder / name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
  }
  EXPECT_EQ(ReadFile(folder / "s.gmm"), kHeader + "[c d]");

  // An output that is an input through a link is still refused.
  unlink((folder / "s.gmm").c_str());
  ASSERT_EQ(symlink("s.gmn", (folder / "s.gmm").c_str()), 0);
  run = RunKvar(folder.Path(), {"t", "s"});
  EXPECT_EQ(run.Status, 4);
  EXPECT_EQ(ReadFile(folder / "s.gmn"), "[c d]");
}

TEST(Outputs, TheNewFileKeepsTheModeOfTheOld) {
  TempFolder folder;
  WriteFile(folder / "t.klg", "");
  WriteFile(folder / "s.gmn", "[c]");
  WriteFile(folder / "s.gmm", "old");
  ASSERT_EQ(chmod((folder / "s.gmm").c_str(), 0604), 0);
  EXPECT_EQ(RunKvar(folder.Path(), {"t", "s"}).Status, 0);
  struct stat info;
  ASSERT_EQ(stat((folder / "s.gmm").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
}

// The same score with other keys gives another result (the keys are in the
// header comment). Both runs write s.gmm at once; the file is then one of
// the two results, whole.
TEST(Outputs, TwoRunsAtOnceLeaveOneWholeResult) {
  TempFolder folder;
  WriteFile(folder / "t.klg", "");
  WriteFile(folder / "s.gmn", Notes(kBigScore));
  std::string results[2];
  const char* keys[2] = {"a", "b"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(RunKvar(folder.Path(), {"t", "s", keys[i]}).Status, 0);
    results[i] = ReadFile(folder / "s.gmm");
  }
  ASSERT_NE(results[0], results[1]);
  // Both runs' messages go to the same files beside the folder; only their
  // exit codes are looked at.
  for (int round = 0; round < 5; ++round) {
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
      pids[i] = testing::StartKvar(folder.Path(), {"t", "s", keys[i]});
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(testing::WaitKvar(folder.Path(), pids[i]).Status, 0) << round;
    }
    std::string written = ReadFile(folder / "s.gmm");
    EXPECT_TRUE(written == results[0] || written == results[1]) << round;
    EXPECT_TRUE(Temporaries(folder.Path()).empty()) << round;
  }
}

// A signal at moments spread over the save: kvar is stopped once its
// temporary file has appeared, after a delay that grows from round to
// round. Whatever the moment, s.gmm is the old file or the new one, whole.
TEST(Outputs, ASignalDuringTheSaveLeavesTheOldOrTheNewFile) {
  TempFolder folder;
  WriteFile(folder / "t.klg", "");
  // 300000 notes: a save of 600 kB takes some milliseconds.
  WriteFile(folder / "s.gmn", Notes(kBigScore));
  ASSERT_EQ(RunKvar(folder.Path(), {"t", "s"}).Status, 0);
  const std::string fresh = ReadFile(folder / "s.gmm");
  const std::string old = "old score";
  for (int sig : {SIGKILL, SIGINT, SIGTERM, SIGHUP}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("signal " + std::to_string(sig) + ", round " + std::to_string(round));
      for (const std::string& name : Temporaries(folder.Path())) unlink((folder / name).c_str());
      WriteFile(folder / "s.gmm", old);
      pid_t pid = testing::StartKvar(folder.Path(), {"t", "s"});
      // Waits for the temporary (or the end of the run), at most 30 s.
      for (int wait = 0; wait < 30000 && Temporaries(folder.Path()).empty(); ++wait) {
        if (ReadFile(folder / "s.gmm") != old) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
      kill(pid, sig);
      KvarResult run = testing::WaitKvar(folder.Path(), pid);
      EXPECT_TRUE(run.Signal == sig || run.Status == 0) << run.Status << " " << run.Signal;
      std::string written = ReadFile(folder / "s.gmm");
      EXPECT_TRUE(written == old || written == fresh) << written.size() << " bytes";
      if (sig != SIGKILL) {
        EXPECT_TRUE(Temporaries(folder.Path()).empty());
      }
    }
  }
}

// The report is an output like the others: kvar.rep is the whole report of
// one run or the old one. A run killed at any moment leaves the old report
// (SIGTERM its temporary removed too), two runs at once leave one whole
// report, and a FIFO named kvar.rep is refused at once instead of blocking
// the run.
TEST(Outputs, TheReportIsWholeOrOld) {
  TempFolder folder;
  WriteFile(folder / "t.klg", "");
  WriteFile(folder / "s1.gmn", Notes(kBigScore));
  WriteFile(folder / "s2.gmn", Notes(kBigScore));
  std::string reports[2];
  for (int i = 0; i < 2; ++i) {
    std::string score = "s" + std::to_string(i + 1);
    ASSERT_EQ(RunKvar(folder.Path(), {"t", score, "/report"}).Status, 0);
    reports[i] = ReadFile(folder / "kvar.rep");
    EXPECT_NE(reports[i].find("Saving " + score + ".gmm ... OK\n"), std::string::npos);
  }
  ASSERT_NE(reports[0], reports[1]);
  for (int round = 0; round < 5; ++round) {
    pid_t pids[2];
    for (int i = 0; i < 2; ++i)
      pids[i] = testing::StartKvar(folder.Path(), {"t", "s" + std::to_string(i + 1), "/report"});
    for (int i = 0; i < 2; ++i) EXPECT_EQ(testing::WaitKvar(folder.Path(), pids[i]).Status, 0);
    std::string report = ReadFile(folder / "kvar.rep");
    EXPECT_TRUE(report == reports[0] || report == reports[1]) << round << ": " << report;
    EXPECT_TRUE(Temporaries(folder.Path()).empty()) << round;
  }
  const std::string old = "the old report";
  for (int sig : {SIGKILL, SIGTERM}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("signal " + std::to_string(sig) + ", round " + std::to_string(round));
      for (const std::string& name : Temporaries(folder.Path())) unlink((folder / name).c_str());
      WriteFile(folder / "kvar.rep", old);
      pid_t pid = testing::StartKvar(folder.Path(), {"t", "s1", "/report"});
      for (int wait = 0; wait < 30000 && Temporaries(folder.Path()).empty(); ++wait) {
        if (ReadFile(folder / "kvar.rep") != old) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(round * 20));
      kill(pid, sig);
      KvarResult run = testing::WaitKvar(folder.Path(), pid);
      EXPECT_TRUE(run.Signal == sig || run.Status == 0) << run.Status << " " << run.Signal;
      std::string report = ReadFile(folder / "kvar.rep");
      EXPECT_TRUE(report == old || report == reports[0]) << report;
      if (sig != SIGKILL) {
        EXPECT_TRUE(Temporaries(folder.Path()).empty());
      }
    }
  }
  unlink((folder / "kvar.rep").c_str());
  ASSERT_EQ(mkfifo((folder / "kvar.rep").c_str(), 0644), 0);
  KvarResult run = RunKvar(folder.Path(), {"t", "s1", "/report"}, 0, 30);
  EXPECT_EQ(run.Status, 4);
  EXPECT_EQ(run.Err, "kvar: cannot create the report file kvar.rep\n");
  struct stat info;
  ASSERT_EQ(lstat((folder / "kvar.rep").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_TRUE(Temporaries(folder.Path()).empty());
}

}  // namespace
}  // namespace kvar
