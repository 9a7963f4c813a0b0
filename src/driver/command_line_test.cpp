// The command line through the real kvar binary: banner, help, options and
// their combinations, message routing and the exit codes of runs that stop
// before any file is compiled. Also the completion of file names.
#include "driver/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/binary_runner.h"

namespace kvar {
namespace {

using testing::FolderFiles;
using testing::RunKvar;
using testing::TempFolder;

const std::string Banner = "Kvar Version 0.60 - microtonal retuning of GUIDO scores\n";
const std::string HelpText =
    "for more information please visit:\n"
    "  https://www.example.org/kvar/\n"
    "Usage: kvar klgfile[.klg] gmnfile[.gmn] [InitKeys] [options]\n"
    "  klgfile    Klangor file as used for Klangor II, Extension .klg\n"
    "  gmnfile    Music file in GUIDO Music Notation\n"
    "  InitKeys   Sequenz of computer keys as input for instrument 0\n"
    "             (to force tonsystems instead of logics use leading \"&\")\n"
    "  Options:\n"
    "    /silent  Convert with no echo at all\n"
    "    /report  Report into file kvar.rep\n"
    "    /help    Shows this help screen\n"
    "    /guido   Read the score in the full GUIDO syntax\n"
    "    /midi    Also write a MIDI file (.mid) of the performance\n"
    "    /table   Print the tone systems as tables (no gmnfile needed)\n"
    "    /kbm=FILE  Keyboard mapping for a Scala scale (.scl) as klgfile\n";

struct CommandCase {
  std::vector<std::string> Args;
  std::string Out;                    // expected standard output
  std::optional<std::string> Report;  // expected kvar.rep, none when it must not exist
  int Status;
};

TEST(CommandLine, RunsWithoutScoreFile) {
  const std::vector<CommandCase> cases = {
      {{}, Banner, std::nullopt, 1},
      {{"-?"}, Banner + HelpText, std::nullopt, 1},
      {{"/?"}, Banner + HelpText, std::nullopt, 1},
      {{"-h"}, Banner + HelpText, std::nullopt, 1},
      {{"/HELP"}, Banner + HelpText, std::nullopt, 1},
      {{"-Help", "t"}, Banner + HelpText, std::nullopt, 1},
      {{"t"}, Banner, std::nullopt, 1},
      {{"t", "-x", "-helpme", "-"}, Banner, std::nullopt, 1},
      {{"/silent"}, "", std::nullopt, 1},
      {{"-SILENT", "t", "-?"}, "", std::nullopt, 1},
      {{"-?", "/Silent"}, "", std::nullopt, 1},
      {{"/report"}, "", Banner, 1},
      {{"t", "/REPORT", "/h"}, "", Banner + HelpText, 1},
      {{"/silent", "/report", "-?"}, "", Banner + HelpText, 1},
      {{"/report", "/silent", "-?"}, "", "", 1},
      {{"/report", "/silent", "/report"}, "", Banner, 1},
  };
  for (const CommandCase& c : cases) {
    std::string label;
    for (const std::string& a : c.Args) label += " " + a;
    SCOPED_TRACE("kvar" + label);
    TempFolder folder;
    testing::KvarResult result = RunKvar(folder.Path(), c.Args);
    EXPECT_EQ(result.Status, c.Status);
    EXPECT_EQ(result.Out, c.Out);
    EXPECT_EQ(result.Err, "");
    std::map<std::string, std::string> files = FolderFiles(folder.Path());
    if (c.Report) {
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files["kvar.rep"], *c.Report);
    } else {
      EXPECT_TRUE(files.empty());
    }
  }
}

TEST(CommandLine, HelpDoesNotStopTheRun) {
  TempFolder folder;
  testing::KvarResult result = RunKvar(folder.Path(), {"t", "s", "/HELP"});
  EXPECT_EQ(result.Status, 3);
  EXPECT_EQ(result.Out, Banner + HelpText +
                            "Klangor parsing file: t.klg\n"
                            "Translation interrupted !\n"
                            "Error: Kann Datei nicht \xF6" "ffnen: t.klg\n");
  EXPECT_EQ(result.Err, "");
}

TEST(CommandLine, AbsolutePathsAreFileNames) {
  TempFolder folder;
  testing::WriteFile(folder / "t.klg", "");
  testing::WriteFile(folder / "s.gmn", "[ c ]");
  // "/helpme" is no option name, so it is a plain argument: the keys.
  testing::KvarResult result =
      RunKvar(folder.Path(), {folder / "t.klg", folder / "s.gmn", "/helpme", "/Silent"});
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(testing::ReadFile(folder / "s.gmm"),
            "\n(* mutated by KVAR Version 0.5 via " + (folder / "t.klg") +
                " Keys: \"/helpme\" *)\n[ c ]");
}

TEST(CommandLine, ReportFileThatCannotBeCreatedStopsTheRun) {
  TempFolder folder;
  // A folder in the way of kvar.rep makes it impossible to create.
  ASSERT_EQ(mkdir((folder / "kvar.rep").c_str(), 0700), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/report"}, {"t", "s", "/report", "/silent"}}) {
    testing::KvarResult result = RunKvar(folder.Path(), args);
    EXPECT_EQ(result.Status, 4);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err, "kvar: cannot create the report file kvar.rep\n");
  }
}

TEST(CommandLine, ExtensionsOfFileNames) {
  struct Row {
    std::string Name, Extension, Checked, Changed;
  };
  const std::vector<Row> rows = {
      {"t", "klg", "t.klg", "t.klg"},
      {"t.txt", "klg", "t.txt", "t.klg"},
      {"s.old.gmn", "gmm", "s.old.gmn", "s.old.gmm"},
      {"v1.66_fingering.gmn", "mid", "v1.66_fingering.gmn", "v1.66_fingering.mid"},
      {"s.", "gmm", "s.", "s.gmm"},
      {"dir.x/t", "klg", "dir.x/t.klg", "dir.x/t.klg"},
      {"../just", "klg", "../just.klg", "../just.klg"},
      {"../x.y/s.old", "gmn", "../x.y/s.old", "../x.y/s.gmn"},
      {"../scores/s.gmn", "gmm", "../scores/s.gmn", "../scores/s.gmm"},
      {"./s", "gmm", "./s.gmm", "./s.gmm"},
      {"", "gmn", ".gmn", ".gmn"},
      {std::string(300, 'n'), "gmn", std::string(300, 'n') + ".gmn",
       std::string(300, 'n') + ".gmn"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    std::string name = r.Name;
    EXPECT_EQ(ExtCheck(name, r.Extension), r.Checked);
    EXPECT_EQ(ExtChange(name, r.Extension), r.Changed);
    EXPECT_EQ(name, r.Name);
  }
}

}  // namespace
}  // namespace kvar
