// The checks of every output: which files of a command line are the run's
// inputs, and the message of a file that could not be written, with the
// system's reason in both languages.
#include "driver/output_checks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "midi/wav_render.h"

namespace kvar {
namespace {

CommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "kvar");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(OutputChecks, EveryFileTheRunReads) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> tuningInputs;  // as the compile step names them
    std::vector<std::string> inputs;
  } rows[] = {
      {{"t", "s"}, {}, {"t.klg"}},
      {{"dir.x/t", "s"},
       {"dir.x/a.scl", "dir.x/a.kbm"},
       {"dir.x/t.klg", "dir.x/a.scl", "dir.x/a.kbm"}},
      // A scale as the tuning: the mapping named, or the one beside it.
      {{"m.scl", "s"}, {}, {"m.scl", "m.kbm"}},
      {{"d/m.v2.scl", "s", "/kbm=k.kbm"}, {}, {"d/m.v2.scl", "k.kbm"}},
      // The sound font named; with /wav the system's when none is.
      {{"t", "s", "/soundfont=f.sf2"}, {}, {"t.klg", "f.sf2"}},
      {{"t", "s", "/wav"}, {}, {"t.klg", kDefaultSoundFont}},
      {{"t", "s", "/wav", "/soundfont=f.sf2"}, {}, {"t.klg", "f.sf2"}},
      {{"t", "/svg"}, {"a.scl"}, {"t.klg", "a.scl"}},
  };
  for (const auto& row : rows) {
    CommandLine line = Parse(row.args);
    line.TuningInputs = row.tuningInputs;
    EXPECT_EQ(RunInputs(line), row.inputs) << row.args[0] << " " << row.args.size();
  }
}

TEST(OutputChecks, NotWrittenWithTheSystemsReason) {
  const struct {
    WriteFailure failure;
    Language language;
    const char* expected;
  } rows[] = {
      {{WriteStep::Write, ENOSPC},
       Language::German,
       " failed !\n  Cannot write the file s.gmm: No space left on device\n"},
      {{WriteStep::Write, ENOSPC},
       Language::English,
       " failed.\n  The file s.gmm could not be written: No space left on device.\n"},
      {{WriteStep::Flush, EIO},
       Language::German,
       " failed !\n  Cannot write the file s.gmm: Input/output error\n"},
      {{WriteStep::Rename, EXDEV},
       Language::English,
       " failed.\n  The file s.gmm could not be written: Invalid cross-device link.\n"},
      // A file that could not be begun (a folder of /out= that does not
      // exist) says why too.
      {{WriteStep::Create, ENOENT},
       Language::German,
       " failed !\n  Cannot write the file s.gmm: No such file or directory\n"},
      {{WriteStep::Create, ENOENT},
       Language::English,
       " failed.\n  The file s.gmm could not be written: No such file or directory.\n"},
      // A refusal of the writer's own (a folder at the name) has no reason.
      {{WriteStep::Create, 0},
       Language::English,
       " failed.\n  The file s.gmm could not be written.\n"},
      {{WriteStep::Write, 0}, Language::German, " failed !\n  Cannot write the file s.gmm\n"},
  };
  for (const auto& row : rows) {
    std::ostringstream out;
    TellNotWritten("s.gmm", row.failure, MessageCatalogue({row.language, Charset::Latin1}), out);
    EXPECT_EQ(out.str(), row.expected);
  }
}

}  // namespace
}  // namespace kvar
