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

// Compared with the program's output character for character, so a change of wording in the binary
// has to be repeated here. In a run without a score the banner comes first, then the option
// warnings in the order typed, then the help text.
const std::string Banner = "Kvar Version 0.60 - microtonal retuning of GUIDO scores\n";
const std::string HelpText =
    "for more information see: man kvar, and the guide\n"
    "  docs/klangor.md\n"
    "Usage: kvar klgfile[.klg] scorefile[.gmn] [InitKeys] [options]\n"
    "       kvar klgfile[.klg] /table | /svg | /export=FORMATS\n"
    "       kvar klgfile[.klg] /live [InitKeys] [/from=PORT] [/to=PORT] [/record=FILE.mid]\n"
    "  klgfile    Klangor file as used for Klangor II, Extension .klg,\n"
    "             or a Scala scale (.scl, .ascl) or AnaMark tuning (.tun)\n"
    "  scorefile  Music file: GUIDO Music Notation (.gmn), MusicXML\n"
    "             (.musicxml, .xml, .mxl) or a Standard MIDI File (.mid),\n"
    "             or a folder: all such files in it and its subfolders\n"
    "  InitKeys   Sequenz of computer keys as input for instrument 0\n"
    "             (to force tonsystems instead of logics use leading \"&\")\n"
    "  Options:\n"
    "    /silent  Convert with no echo at all\n"
    "    /report  Report into file kvar.rep\n"
    "    /help    Shows this help screen (also -h, --help)\n"
    "    --version  Shows the version\n"
    "    /guido   Read the score in the full GUIDO syntax\n"
    "    /midi    Also write a MIDI file (.mid) of the performance\n"
    "    /table   Print the tone systems as tables (no scorefile needed)\n"
    "    /svg     Draw the retuning as an SVG picture (no scorefile: the tone systems)\n"
    "    /kbm=FILE  Keyboard mapping for a Scala scale (.scl) as klgfile\n"
    "    /export=FORMATS  Write the tone systems as scl (with kbm), tun, ascl, syx\n"
    "    /out=PATH  Write the output to the file PATH, or into the folder PATH/\n"
    "    /cents   MusicXML: show each note's deviation in cents under it\n"
    "    /semitones  MusicXML: whole semitones in <alter>, the cents under each note\n"
    "    /bend    MIDI file as scorefile: retune by pitch bend, not tuning messages\n"
    "    /mts     /midi writes MIDI tuning messages instead of pitch bend\n"
    "    /mpe     MIDI output as an MPE zone (channel 1, members 2 to 16)\n"
    "    /bendrange=N  Pitch bend range in semitones (12, with /mpe 2)\n"
    "    /wav     Also render the performance to a WAV file (.kvar.wav)\n"
    "    /soundfont=FILE  Sound font for /wav\n"
    "    /stats   Write the statistics of the tuning (.kvar.json)\n"
    "    /stats=FILE  Also one table of all scores (FILE.csv or FILE.jsonl)\n"
    "    /jobs=N  Folder as scorefile: N scores at a time (default: processors)\n"
    "    /live    Play live through JACK: MIDI in, retuned MIDI out (/bend: pitch bend)\n"
    "    /from=PORT, /to=PORT  /live: connect the JACK ports PORT to input, output\n"
    "    /record=FILE.mid  /live: record what came in and went out\n";
// Kept apart from Banner because --version prints this line alone, without the banner's subtitle
// and without the usage text.
const std::string Version = "Kvar Version 0.60\n";

// The argument appears in the message as it was typed, with its dashes and its case. This is the
// message for words that begin with "-"; an unknown word of "/" and letters gets a different one,
// since it may still serve as keys or as a file name.
std::string Unknown(const std::string& arg) {
  return "Warnung: unbekannte Option " + arg + " wird ignoriert\n";
}

// One run of the binary. Standard output and the report are separate fields because /report moves
// the text from one to the other.
struct CommandCase {
  std::vector<std::string> Args;
  std::string Out;                    // expected standard output
  // An empty string is not the same as none: after "/report /silent" kvar.rep must exist and be
  // empty, while with nullopt the folder must stay empty.
  std::optional<std::string> Report;  // expected kvar.rep, none when it must not exist
  int Status;
};

// Without a score there is nothing to convert, and the usage text says how
// to name one. Asked for, the usage text is what the run was for (exit
// code 0); shown because nothing was named, it tells of the missing score.
// --version prints the version alone and ends the run, whatever else is
// named.
TEST(CommandLine, RunsWithoutScoreFile) {
  // Two rules run through the rows. The exit code depends on whether help was asked for, even when
  // nothing is shown: "/silent" alone gives 1, "-SILENT t -?" gives 0. Between /silent and /report
  // the later one decides what the report holds: "/report /silent -?" leaves it empty, "/silent
  // /report -?" fills it, and standard output is empty both times.
  const std::vector<CommandCase> cases = {
      {{}, Banner + HelpText, std::nullopt, 1},
      {{"-?"}, Banner + HelpText, std::nullopt, 0},
      {{"/?"}, Banner + HelpText, std::nullopt, 0},
      {{"-h"}, Banner + HelpText, std::nullopt, 0},
      {{"/HELP"}, Banner + HelpText, std::nullopt, 0},
      {{"--help"}, Banner + HelpText, std::nullopt, 0},
      {{"--Help", "t"}, Banner + HelpText, std::nullopt, 0},
      {{"-Help", "t"}, Banner + HelpText, std::nullopt, 0},
      {{"t"}, Banner + HelpText, std::nullopt, 1},
      {{"t", "-x", "-helpme", "-", "--"},
       Banner + Unknown("-x") + Unknown("-helpme") + Unknown("-") + Unknown("--") + HelpText,
       std::nullopt,
       1},
      {{"--helpme"}, Banner + Unknown("--helpme") + HelpText, std::nullopt, 1},
      {{"--version"}, Version, std::nullopt, 0},
      {{"-VERSION", "t", "s", "/help"}, Version, std::nullopt, 0},
      {{"/version", "/silent"}, Version, std::nullopt, 0},
      {{"/silent"}, "", std::nullopt, 1},
      {{"-SILENT", "t", "-?"}, "", std::nullopt, 0},
      {{"-?", "/Silent"}, "", std::nullopt, 0},
      {{"/report"}, "", Banner + HelpText, 1},
      {{"t", "/REPORT", "/h"}, "", Banner + HelpText, 0},
      {{"/silent", "/report", "-?"}, "", Banner + HelpText, 0},
      {{"/report", "/silent", "-?"}, "", "", 0},
      {{"/report", "/silent", "/report"}, "", Banner + HelpText, 1},
  };
  for (const CommandCase& c : cases) {
    std::string label;
    for (const std::string& a : c.Args) label += " " + a;
    SCOPED_TRACE("kvar" + label);
    // A new folder for each case, so that a kvar.rep left by one run cannot be taken for the
    // output of the next.
    TempFolder folder;
    testing::KvarResult result = RunKvar(folder.Path(), c.Args);
    EXPECT_EQ(result.Status, c.Status);
    EXPECT_EQ(result.Out, c.Out);
    EXPECT_EQ(result.Err, "");
    std::map<std::string, std::string> files = FolderFiles(folder.Path());
    if (c.Report) {
      // The size is checked before the lookup because operator[] adds an empty text for a missing
      // name, and an empty report is what one of the cases expects. Being an ASSERT, a failure
      // here ends the test and the remaining cases are not run.
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files["kvar.rep"], *c.Report);
    } else {
      // Without /report a run that stops this early must not leave a file behind.
      EXPECT_TRUE(files.empty());
    }
  }
}

// /jobs=N takes 1 to 1024 and nothing else; /stats alone or with a table
// of .csv or .jsonl (any case); what is refused is told and left out.
TEST(CommandLine, JobsAndStatistics) {
  // Parsed in this process by ParseCommandLine instead of running the binary, so the fields and
  // the kinds of warnings can be compared directly.
  struct Case {
    std::vector<std::string> args;
    // 0 stands for no accepted number, whether /jobs was missing or refused. The limits are tested
    // on both sides: 1024 is taken, 0 and 1025 are not, "4x" fails for its trailing letter, and
    // 99999999999 must be refused and not wrapped into a 32-bit value.
    int jobs;
    bool stats;
    // A refused table name leaves this empty but does not switch the statistics off:
    // "/stats=t.json" still sets Stats. An extension with no name before it, as in "/stats=.csv",
    // is refused too.
    std::string table;
    std::vector<DriverMessage> warnings;
  } cases[] = {
      {{"/jobs=8"}, 8, false, "", {}},
      {{"-jobs=1024", "/stats"}, 1024, true, "", {}},
      {{"/jobs=0"}, 0, false, "", {DriverMessage::WarningBadJobs}},
      {{"/jobs=1025"}, 0, false, "", {DriverMessage::WarningBadJobs}},
      {{"/jobs=-2"}, 0, false, "", {DriverMessage::WarningBadJobs}},
      {{"/jobs=4x"}, 0, false, "", {DriverMessage::WarningBadJobs}},
      {{"/jobs=99999999999"}, 0, false, "", {DriverMessage::WarningBadJobs}},
      {{"/stats=out/Corpus.CSV"}, 0, true, "out/Corpus.CSV", {}},
      {{"/stats=t.jsonl"}, 0, true, "t.jsonl", {}},
      {{"/stats=t.json"}, 0, true, "", {DriverMessage::WarningStatsTableFormat}},
      {{"/stats=.csv"}, 0, true, "", {DriverMessage::WarningStatsTableFormat}},
  };
  for (const Case& c : cases) {
    // Laid out as main receives it, with the program name first. "t" and "s" fill the places of
    // the tuning file and the score, so the options under test are all that varies. The pointers
    // added below borrow from c.args, which must outlive the parse.
    std::vector<const char*> argv = {"kvar", "t", "s"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(line.Jobs, c.jobs);
    EXPECT_EQ(line.Stats, c.stats);
    EXPECT_EQ(line.StatsTable, c.table);
    std::vector<DriverMessage> warnings;
    // The kind and order of the warnings are compared here; their wording is left to the tests
    // that run the binary.
    for (const CommandLine::Warning& w : line.Warnings) warnings.push_back(w.Message);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// With both files named, help is an extra and not the purpose of the run: the usage text is
// printed and the compile starts all the same. It then fails with 3 because the new folder holds
// no t.klg, which proves that the run went on.
TEST(CommandLine, HelpDoesNotStopTheRun) {
  TempFolder folder;
  testing::KvarResult result = RunKvar(folder.Path(), {"t", "s", "/HELP"});
  EXPECT_EQ(result.Status, 3);
  // The byte F6 is the o umlaut in Latin-1. The literal is split after it because a hex escape
  // takes in every hex digit that follows, and the "ff" of the next letters would become part of
  // it.
  EXPECT_EQ(result.Out, Banner + HelpText +
                            "Klangor parsing file: t.klg\n"
                            "Translation interrupted !\n"
                            "Error: Kann Datei nicht \xF6"
                            "ffnen: t.klg\n");
  EXPECT_EQ(result.Err, "");
}

// An absolute path begins with "/" just as an option does, so the parser has to tell the two
// apart. The run succeeds only if both paths were taken as the tuning file and the score.
TEST(CommandLine, AbsolutePathsAreFileNames) {
  TempFolder folder;
  testing::WriteFile(folder / "t.klg", "");
  testing::WriteFile(folder / "s.gmn", "[ c ]");
  // "/helpme" is no option name, so it is a plain argument: the keys (with a
  // warning, not shown under /silent).
  testing::KvarResult result =
      RunKvar(folder.Path(), {folder / "t.klg", folder / "s.gmn", "/helpme", "/Silent"});
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Out, "");
  // The header names the tuning file as typed, here with its folder and extension. It is also
  // where the keys become visible: /silent hides the messages but not what was written into the
  // score.
  EXPECT_EQ(testing::ReadFile(folder / "s.gmm"), "\n(* mutated by KVAR Version 0.5 via " +
                                                     (folder / "t.klg") +
                                                     " Keys: \"/helpme\" *)\n[ c ]");
}

// The messages of a run of t.klg (empty) on s.gmn, up to the score's name.
const std::string CompileOk =
    "Klangor parsing file: t.klg\n"
    "  logics: 0\n  tones: 1\n  tunes: 0\n  tone systems: 0\n  intervalls; 1\n  read chars: 1\n\n"
    "Generating tables\nTranslation successful !\nNo error occured !\n";

// The header comment for a tuning file typed as "t"; the name stays without .klg because the
// program writes it as given. The program puts a blank into any "(*" or "*)" within the keys,
// which this helper does not do, so it fits keys without such pairs.
std::string Comment(const std::string& keys) {
  return "\n(* mutated by KVAR Version 0.5 via t" +
         (keys.empty() ? "" : " Keys: \"" + keys + "\"") + " *)\n";
}

// A mistyped option does what it always did, but the run says so.
std::string BadRange(const std::string& arg) {
  // The escape needs no split here, because the "n" after it is no hex digit.
  return "Warnung: " + arg +
         " braucht eine ganze Zahl von 1 bis 96 (Halbt\xF6ne) und wird ignoriert\n";
}

// /mpe and /bendrange=N, which takes 1 to 96 semitones.
TEST(CommandLine, MpeAndBendRange) {
  // A range of 0 means that none was given, and /mpe alone leaves it at 0. Of several valid values
  // the last one counts, so 1 and then 96 gives 96; a refused value changes nothing, so 24 and
  // then -2 stays 24.
  const struct {
    std::vector<const char*> args;
    bool mpe;
    int range;
  } rows[] = {
      {{"kvar", "t", "s"}, false, 0},
      {{"kvar", "t", "s", "/mpe"}, true, 0},
      {{"kvar", "t", "s", "/bendrange=48", "--mpe"}, true, 48},
      {{"kvar", "t", "s", "/bendrange=1", "/bendrange=96"}, false, 96},
      {{"kvar", "t", "s", "/bendrange=24", "/bendrange=-2"}, false, 24},
  };
  for (const auto& r : rows) {
    CommandLine line = ParseCommandLine(int(r.args.size()), r.args.data());
    EXPECT_EQ(line.Mpe, r.mpe) << r.args.size();
    EXPECT_EQ(line.BendRange, r.range) << r.args.size();
  }
}

// What becomes of an unknown word depends on its first character and its place. In third place
// "/mid" is played as keys with a warning, while "-mid" is dropped. In first place a word like
// "/tunning" is read as the tuning file's name.
TEST(CommandLine, MistypedOptionsAreTold) {
  struct Row {
    std::vector<std::string> Args;
    std::string Warnings;
    // Read back from the saved score, this shows whether the word was used as keys or left out.
    // "/mid" must turn up there, "-mid" must not.
    std::string Keys;  // of the header comment
  };
  // The "/tmp" row relies on that folder existing on the machine, since an existing path gives no
  // warning. "-silent=1" is not taken as /silent: the run still prints all its messages. The long
  // /bendrange number exceeds 64 bits and must be refused like 97.
  const std::vector<Row> rows = {
      {{"t", "s", "/mid"}, "Warnung: /mid ist keine Option; es wird als Tasten gespielt\n", "/mid"},
      {{"t", "s", "-mid"}, Unknown("-mid"), ""},
      {{"t", "s", "-out"}, "Warnung: -out braucht einen Wert nach \"=\" und wird ignoriert\n", ""},
      {{"t", "s", "/out="},
       "Warnung: /out= braucht einen Wert nach \"=\" und wird ignoriert\n",
       ""},
      {{"t", "s", "-silent=1"}, Unknown("-silent=1"), ""},
      {{"t", "s", "/KBM"}, "Warnung: /KBM braucht einen Wert nach \"=\" und wird ignoriert\n", ""},
      // An existing file is what it names, and the known names are options.
      {{"t", "s", "/tmp"}, "", "/tmp"},
      {{"t", "s", "/GUIDO", "abc"}, "", "abc"},
      {{"t", "s", "/Semitones"}, "", ""},
      {{"t", "s", "/MPE", "/bendrange=48"}, "", ""},
      {{"t", "s", "/bendrange=0"}, BadRange("/bendrange=0"), ""},
      {{"t", "s", "/bendrange=97"}, BadRange("/bendrange=97"), ""},
      {{"t", "s", "-bendrange=1x"}, BadRange("-bendrange=1x"), ""},
      {{"t", "s", "/bendrange=99999999999999999999"},
       BadRange("/bendrange=99999999999999999999"),
       ""},
      // Not "/" and letters only: a path, as ever.
      {{"t", "s", "/no/such/path"}, "", "/no/such/path"},
  };
  for (const Row& r : rows) {
    std::string label;
    for (const std::string& a : r.Args) label += " " + a;
    SCOPED_TRACE("kvar" + label);
    TempFolder folder;
    // An empty tuning file is enough for a successful compile; CompileOk shows that it still
    // counts one tone and one interval. With no tone system in it the note comes through
    // unchanged, so the expected score is the header and the input text.
    testing::WriteFile(folder / "t.klg", "");
    testing::WriteFile(folder / "s.gmn", "[ c ]");
    testing::KvarResult result = RunKvar(folder.Path(), r.Args);
    EXPECT_EQ(result.Status, 0);
    // The warnings stand between the banner and the first message of the compile, so a user sees
    // them before any work starts.
    EXPECT_EQ(result.Out, Banner + r.Warnings + CompileOk +
                              "GSP parsing file: s.gmn ... OK\nTranslating ... OK\n"
                              "Saving s.gmm ... OK\n");
    EXPECT_EQ(testing::ReadFile(folder / "s.gmm"), Comment(r.Keys) + "[ c ]");
  }
  // A misspelt file name in front of the score is told as such.
  TempFolder folder;
  // The folder is empty and neither name exists. The misspelt word gets .klg appended like any
  // tuning file name without an extension, and the run ends with 3 after the warning has named the
  // likely cause.
  testing::KvarResult result = RunKvar(folder.Path(), {"/tunning", "s"});
  EXPECT_EQ(result.Status, 3);
  EXPECT_EQ(result.Out, Banner +
                            "Warnung: /tunning ist keine Option; es wird als Dateiname gelesen\n"
                            "Klangor parsing file: /tunning.klg\nTranslation interrupted !\n"
                            "Error: Kann Datei nicht \xF6"
                            "ffnen: /tunning.klg\n");
}

// /out=PATH: a file, or a folder (ending in "/" or existing) that takes the
// outputs under their own names.
TEST(CommandLine, OutputOption) {
  struct Row {
    std::vector<std::string> Args;
    // Listed by folder in the order of the loop below, and by name within a folder. That differs
    // from the order of saving: with "/out=r.x /midi" the score r.x is saved first, yet r.mid
    // comes first here.
    std::vector<std::string> Written;  // files the run wrote, besides the inputs
    std::string Saving;                // the messages from "Saving"
    int Status;
  };
  // The MIDI file takes its name from the score's output by changing the extension, so r.x gives
  // r.mid. If the score itself is called r.mid, the extension is appended and gives r.mid.mid, or
  // the second file would replace the first. A folder that does not exist is not created, and the
  // run ends with 4.
  const std::vector<Row> rows = {
      {{"/out=Result.gmm"}, {"Result.gmm"}, "Saving Result.gmm ... OK\n", 0},
      {{"-OUT=out/"}, {"out/s.gmm"}, "Saving out/s.gmm ... OK\n", 0},
      {{"/out=out"}, {"out/s.gmm"}, "Saving out/s.gmm ... OK\n", 0},
      {{"/out=out", "/midi"},
       {"out/s.gmm", "out/s.mid"},
       "Saving out/s.gmm ... OK\nSaving out/s.mid ... OK\n",
       0},
      {{"/out=r.x", "/midi"}, {"r.mid", "r.x"}, "Saving r.x ... OK\nSaving r.mid ... OK\n", 0},
      {{"/out=r.mid", "/midi"},
       {"r.mid", "r.mid.mid"},
       "Saving r.mid ... OK\nSaving r.mid.mid ... OK\n",
       0},
      {{"/out=missing/"},
       {},
       "Saving missing/s.gmm ... failed !\n  Cannot write the file missing/s.gmm: No such file or "
       "directory\n",
       4},
      // The output is never the input.
      {{"/out=sub/s.gmn"},
       {},
       "Saving sub/s.gmn ... failed !\n  The output file sub/s.gmn is the input file sub/s.gmn; it "
       "was not overwritten\n",
       4},
  };
  for (const Row& r : rows) {
    std::string label;
    for (const std::string& a : r.Args) label += " " + a;
    SCOPED_TRACE("kvar t sub/s" + label);
    TempFolder folder;
    // Both folders must exist before the run: "/out=out" has no slash at its end and counts as a
    // folder only because one is there. "missing" is left out on purpose.
    ASSERT_EQ(mkdir((folder / "sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder / "out").c_str(), 0700), 0);
    testing::WriteFile(folder / "t.klg", "");
    testing::WriteFile(folder / "sub/s.gmn", "[ c ]");
    // The score lies in a subfolder so that the rows can show its path being dropped: the output
    // becomes out/s.gmm, not out/sub/s.gmm.
    std::vector<std::string> args = {"t", "sub/s"};
    args.insert(args.end(), r.Args.begin(), r.Args.end());
    testing::KvarResult result = RunKvar(folder.Path(), args);
    EXPECT_EQ(result.Status, r.Status);
    std::string::size_type saving = result.Out.find("Saving");
    // Stops here if nothing was saved, because substr would throw on npos. The output is printed
    // to show how far the run came.
    ASSERT_NE(saving, std::string::npos) << result.Out;
    EXPECT_EQ(result.Out.substr(saving), r.Saving);
    std::vector<std::string> written;
    // sub/ is searched too, so that an output put beside the score and not where /out says would
    // be noticed.
    for (const std::string& dir : {std::string(), std::string("out/"), std::string("sub/")})
      for (const auto& [name, text] : FolderFiles(folder / dir)) {
        if (dir + name != "t.klg" && dir + name != "sub/s.gmn") written.push_back(dir + name);
      }
    EXPECT_EQ(written, r.Written);
    for (const std::string& name : written) {
      // Names with .mid are passed over, as their contents are not compared as score text.
      if (name.find(".mid") != std::string::npos) continue;
      EXPECT_EQ(testing::ReadFile(folder / name), Comment("") + "[ c ]") << name;
    }
  }
}

// The report would have taken the run's messages, so the failure goes to standard error, even
// under /silent, and nothing is printed in its place on standard output.
TEST(CommandLine, ReportFileThatCannotBeCreatedStopsTheRun) {
  TempFolder folder;
  // A folder in the way of kvar.rep makes it impossible to create.
  ASSERT_EQ(mkdir((folder / "kvar.rep").c_str(), 0700), 0);
  // The second run names files that do not exist, yet it must end with 4 and not 3: the report is
  // opened before the tuning file is read. The first element spells out its type because the type
  // of the list is deduced from it.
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
    // Checked is the result of ExtCheck, which adds the extension where the name has none. Changed
    // is that of ExtChange, which replaces whatever follows the last dot or adds the extension.
    std::string Name, Extension, Checked, Changed;
  };
  // Dots in the folder part do not count, so "dir.x/t" has no extension and becomes "dir.x/t.klg".
  // A dot at the end counts as an extension that is empty: "s." is kept by ExtCheck and becomes
  // "s.gmm" with ExtChange. The name of 300 letters must come through uncut.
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
    // A copy is passed in, so that the last check can show that neither function altered its
    // argument.
    std::string name = r.Name;
    EXPECT_EQ(ExtCheck(name, r.Extension), r.Checked);
    EXPECT_EQ(ExtChange(name, r.Extension), r.Changed);
    EXPECT_EQ(name, r.Name);
  }
}

// /live reads no score: every plain argument after the tuning file is an
// InitKey; /from= and /to= may be given again, each value as typed.
TEST(CommandLine, LiveOptions) {
  // "ab" stands where a score would be named, which is the point of the row. The option names mix
  // upper and lower case, while the port name holds a capital, a colon and a blank that must
  // survive.
  const char* argv[] = {
      "kvar",         "adaptive", "/live",           "ab", "/FROM=Keys:out 1", "/to=synth:in",
      "/to=other:in", "&c",       "/record=Take.mid"};
  // The count has to match the entries of argv, the program name included.
  const CommandLine line = ParseCommandLine(9, argv);
  EXPECT_TRUE(line.Live);
  EXPECT_EQ(line.KlgFile, "adaptive");
  EXPECT_EQ(line.GMNFile, "");
  // The plain arguments are joined in the order typed with nothing between them, even though
  // options stand between "ab" and "&c".
  EXPECT_EQ(line.KeyBoard, "ab&c");
  EXPECT_EQ(line.LiveFrom, (std::vector<std::string>{"Keys:out 1"}));
  // A second /to= adds a port and does not replace the first, unlike /bendrange, where the last
  // value counts.
  EXPECT_EQ(line.LiveTo, (std::vector<std::string>{"synth:in", "other:in"}));
  EXPECT_EQ(line.LiveRecord, "Take.mid");
  EXPECT_TRUE(line.Warnings.empty());
  // An option that needs a value but has nothing after "=" gives one warning.
  const char* empty[] = {"kvar", "adaptive", "/live", "/from="};
  EXPECT_EQ(ParseCommandLine(4, empty).Warnings.size(), 1u) << "/from= needs a port";
}

}  // namespace
}  // namespace kvar
