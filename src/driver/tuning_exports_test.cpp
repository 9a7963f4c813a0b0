// /export= through the command line and the real kvar binary: the formats
// the option names, the names of the files (from the tone system's name,
// beside the tuning or where /out= says, never another folder), the
// progress and the warnings, the refusals (an input in the way, a format
// that cannot hold the tone system) and the exit codes. What the files
// hold is the tunings module's test; that they read back, the round trip's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "driver/binary_runner.h"
#include "driver/command_line.h"

namespace kvar {
namespace {

using testing::FolderFiles;
using testing::ReadFile;
using testing::RunKvar;
using testing::TempFolder;
using testing::WriteFile;

CommandLine Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"kvar"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(ExportOption, FormatsInTheirOrderEachOnce) {
  CommandLine line = Parse({"t", "/export=SCL,tun,scl,,Syx,midi", "-export=ascl"});
  EXPECT_EQ((std::vector<TuningFormat>{TuningFormat::Scala, TuningFormat::AnaMark,
                                       TuningFormat::MidiTuning, TuningFormat::Ableton}),
            line.Exports);
  ASSERT_EQ(1u, line.Warnings.size());
  EXPECT_EQ(DriverMessage::WarningUnknownExportFormat, line.Warnings[0].Message);
  EXPECT_EQ("midi", line.Warnings[0].Argument);

  line = Parse({"t", "/EXPORT"});
  EXPECT_TRUE(line.Exports.empty());
  ASSERT_EQ(1u, line.Warnings.size());
  EXPECT_EQ(DriverMessage::WarningOptionNeedsValue, line.Warnings[0].Message);
}

TEST(ExportOption, FileNamesFromTheToneSystemsName) {
  TempFolder folder;
  ASSERT_EQ(0, mkdir((folder / "out").c_str(), 0700));
  const struct {
    std::vector<std::string> args;
    std::string tuning, name, file;
  } cases[] = {
      {{}, "sub/t.klg", "REIN", "sub/REIN.scl"},
      {{}, "t.klg", "A_1", "A_1.scl"},
      // A name cannot reach another folder or hide a file.
      {{}, "t.klg", "../x/y", "___x_y.scl"},
      {{}, "t.klg", ".hidden", "_hidden.scl"},
      {{}, "t.klg", "", "_.scl"},
      {{}, "t.klg", "\xC4quivalent", "_quivalent.scl"},
      {{"/out=res/"}, "sub/t.klg", "REIN", "res/REIN.scl"},
      {{"/out=" + folder / "out"}, "t.klg", "REIN", folder / "out/REIN.scl"},
      {{"/out=dir/r.gmm"}, "sub/t.klg", "REIN", "dir/REIN.scl"},
      {{"/out=r.gmm"}, "sub/t.klg", "REIN", "REIN.scl"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), c.tuning);
    EXPECT_EQ(c.file, ExportFileName(Parse(args), c.tuning, c.name, "scl")) << c.name;
  }
}

// A: three keys to three semitones, the middle one without tone; DOWN: an
// octave lower every key, which no Scala scale holds and most keys of a
// bulk dump cannot.
const char* const kProgram =
    "INTERVAL octave = 2 : 1  ht = 12 ROOT 2\n"
    "TONE c = 261.6255653  d = c + 2 ht\n"
    "TONESYSTEM a = 60 [ c, , d ] 3 ht  down = 60 [ c ] - octave\n";

const std::string kBanner = "Kvar Version 0.60 - microtonal retuning of GUIDO scores\n";

// The messages from the first "Saving" on.
std::string Saving(const std::string& out) {
  std::string::size_type at = out.find("Saving");
  return at == std::string::npos ? "(no Saving in) " + out : out.substr(at);
}

// Every file under folder but the inputs named, with its path from it.
std::vector<std::string> Written(const std::string& folder,
                                 const std::vector<std::string>& inputs) {
  std::vector<std::string> written;
  for (const std::string& dir : {std::string(), std::string("sub/"), std::string("out/")})
    for (const auto& [name, text] : FolderFiles(folder + "/" + dir)) {
      std::string path = dir + name;
      bool input = false;
      for (const std::string& i : inputs) input = input || i == path;
      if (!input) written.push_back(path);
    }
  return written;
}

TEST(ExportRuns, FilesBesideTheTuningOrWhereOutSays) {
  const struct {
    std::vector<std::string> args;
    std::string saving;
    std::vector<std::string> written;
    int status;
  } cases[] = {
      {{"sub/t", "/export=syx,scl"},
       "Saving sub/A.syx ... OK\n"
       "  Warnung: sub/A.syx kann keine Taste ohne Ton angeben; gleichstufig geschrieben: Tasten "
       "1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43, 46, 49, 52, 55, 58, 61, 64, 67, "
       "70, 73, 76, 79, 82, 85, 88, 91, 94, 97, 100, 103, 106, 109, 112, 115, 118, 121, 124, 127\n"
       "Saving sub/A.scl ... OK\nSaving sub/A.kbm ... OK\n"
       "Saving sub/DOWN.syx ... OK\n"
       "  Warnung: sub/DOWN.syx fasst Tonh\xF6hen von Taste 0 bis knapp unter Taste 128; auf die "
       "n\xE4"
       "chste geschrieben: Tasten 0-54, 66-127\n"
       "Saving sub/DOWN.scl ... failed !\n"
       "  Das Tonsystem DOWN hat die Periode -1200.000 Cent; eine Scala-Tonleiter wiederholt "
       "sich nur aufw\xE4rts\n",
       {"sub/A.kbm", "sub/A.scl", "sub/A.syx", "sub/DOWN.syx"},
       4},
      {{"sub/t", "/export=tun", "/out=out/"},
       "Saving out/A.tun ... OK\n"
       "  Warnung: out/A.tun kann keine Taste ohne Ton angeben; gleichstufig geschrieben: Tasten "
       "1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43, 46, 49, 52, 55, 58, 61, 64, 67, "
       "70, 73, 76, 79, 82, 85, 88, 91, 94, 97, 100, 103, 106, 109, 112, 115, 118, 121, 124, 127\n"
       "Saving out/DOWN.tun ... OK\n",
       {"out/A.tun", "out/DOWN.tun"},
       0},
      // With a score, the exports come before the conversion.
      {{"sub/t", "sub/s", "/export=tun", "/silent"},
       "",
       {"sub/A.tun", "sub/DOWN.tun", "sub/s.gmm"},
       0},
      // An export never replaces an input: the Scala file a tone system
      // reads, the scale and the mapping named as the tuning.
      {{"sub/scala", "/export=scl,tun"},
       "Saving sub/M.scl ... failed !\n"
       "  The output file sub/M.scl is the input file sub/M.scl; it was not overwritten\n"
       "Saving sub/M.kbm ... OK\nSaving sub/M.tun ... OK\n",
       {"sub/M.kbm", "sub/M.tun"},
       4},
      {{"sub/M.scl", "/export=scl,tun", "/kbm=sub/map.kbm"},
       "Saving sub/M.scl ... failed !\n"
       "  The output file sub/M.scl is the input file sub/M.scl; it was not overwritten\n"
       "Saving sub/M.kbm ... OK\nSaving sub/M.tun ... OK\n",
       {"sub/M.kbm", "sub/M.tun"},
       4},
      {{"sub/map.scl", "/export=scl", "/out=out/"},
       "Saving out/map.scl ... OK\nSaving out/map.kbm ... OK\n",
       {"out/map.kbm", "out/map.scl"},
       0},
      {{"sub/map.scl", "/export=scl"},
       "Saving sub/map.scl ... failed !\n"
       "  The output file sub/map.scl is the input file sub/map.scl; it was not overwritten\n"
       "Saving sub/map.kbm ... failed !\n"
       "  The output file sub/map.kbm is the input file sub/map.kbm; it was not overwritten\n",
       {},
       4},
      {{"sub/none", "/export=scl"}, "", {}, 0},
      {{"sub/t", "/export=scl", "/out=missing/"},
       "Saving missing/A.scl ... failed !\n  Cannot write the file missing/A.scl: No such file or "
       "directory\n"
       "Saving missing/A.kbm ... failed !\n  Cannot write the file missing/A.kbm: No such file or "
       "directory\n"
       "Saving missing/DOWN.scl ... failed !\n"
       "  Das Tonsystem DOWN hat die Periode -1200.000 Cent; eine Scala-Tonleiter wiederholt "
       "sich nur aufw\xE4rts\n",
       {},
       4},
  };
  const std::string scale = "! M.scl\nM\n2\n3/2\n2/1\n";
  const std::string mapping = "2\n0\n127\n60\n60\n261.6255653\n2\n0\n1\n";
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += " " + a;
    SCOPED_TRACE("kvar" + label);
    TempFolder folder;
    ASSERT_EQ(0, mkdir((folder / "sub").c_str(), 0700));
    ASSERT_EQ(0, mkdir((folder / "out").c_str(), 0700));
    WriteFile(folder / "sub/t.klg", kProgram);
    WriteFile(folder / "sub/s.gmn", "[ c d ]");
    WriteFile(folder / "sub/scala.klg", "TONESYSTEM m = SCALA <M.scl> KBM <map.kbm>\n");
    WriteFile(folder / "sub/none.klg", "INTERVAL octave = 2 : 1\n");
    WriteFile(folder / "sub/M.scl", scale);
    WriteFile(folder / "sub/map.kbm", mapping);
    WriteFile(folder / "sub/map.scl", scale);
    testing::KvarResult r = RunKvar(folder.Path(), c.args);
    EXPECT_EQ(c.status, r.Status) << r.Out;
    if (!c.saving.empty()) {
      EXPECT_EQ(c.saving, Saving(r.Out));
    }
    EXPECT_EQ(c.written,
              Written(folder.Path(), {"sub/t.klg", "sub/s.gmn", "sub/scala.klg", "sub/none.klg",
                                      "sub/M.scl", "sub/map.kbm", "sub/map.scl"}));
    EXPECT_EQ(scale, ReadFile(folder / "sub/M.scl"));
    EXPECT_EQ(mapping, ReadFile(folder / "sub/map.kbm"));
    if (c.args[0] == "sub/none") {
      EXPECT_NE(std::string::npos, r.Out.find("Warnung: kein Tonsystem zu exportieren\n")) << r.Out;
    }
  }
}

}  // namespace
}  // namespace kvar
