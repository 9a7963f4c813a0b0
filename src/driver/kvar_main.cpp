// The steps of a run in order: read the command line, print the banner (and
// the help text when asked), stop without a score file (unless only tables
// are asked for), then compile the tuning file, or read the Scala scale
// named in its place, print the tables when asked, and convert the score.
// Failures end the run with a message and their own exit code; only a run
// that saved its score, or printed the tables it was asked for without a
// score, ends with 0.
#include "driver/kvar_main.h"

#include <iostream>
#include <new>

#include "driver/command_line.h"
#include "driver/compile_step.h"
#include "driver/conversion_run.h"
#include "driver/scala_tuning.h"
#include "engine/echo.h"
#include "engine/out_table.h"
#include "files/atomic_file.h"
#include "scala/scala.h"

namespace kvar {

namespace {

// The report file takes every message, so a report that cannot be written
// is told on standard error, the one channel left.
int CheckReport(int code) {
  if (!EchoIsReport()) return code;
  Echo->flush();
  if (*Echo) return code;
  std::cerr << "kvar: could not write the report file " << ReportFileName << "\n";
  return ExitWriteFailed;
}

}  // namespace

int KvarMain(int argc, const char* const* argv) {
  // An interrupted run leaves no temporary output file behind.
  InstallTemporaryFileCleanup();
  CommandLine line = ParseCommandLine(argc, argv);
  if (!line.ReportIsInput.empty()) {
    std::cerr << "kvar: the report file " << ReportFileName << " is the input file "
              << line.ReportIsInput << "; it was not overwritten\n";
    return ExitWriteFailed;
  }
  if (line.ReportFailed) {
    std::cerr << "kvar: cannot create the report file " << ReportFileName << "\n";
    return ExitWriteFailed;
  }
  PrintBanner(*Echo);
  if (line.Help) PrintHelp(*Echo);
  // The tables need no score: a tuning file alone is enough for them.
  const bool tablesOnly = line.Table && line.PlainArguments == 1;
  if (line.PlainArguments < 2 && !tablesOnly) return CheckReport(ExitNoScoreFile);
  // The tables are what was asked for: shown on the console under /silent
  // too, and written into the report with /report.
  std::ostream& tables = EchoIsReport() ? *Echo : std::cout;
  const bool scale = IsScaleFileName(line.KlgFile);
  ScalaRunTuning scaleTuning;
  if (scale ? !ScalaCompile(line.KlgFile, line.KbmFile, scaleTuning)
            : !KvarCompile(ExtCheck(line.KlgFile, "klg")))
    return CheckReport(ExitCompileFailed);
  if (line.Table) {
    if (scale) PrintToneSystemTable(tables, scaleTuning.title, scaleTuning.toneSystem);
    else PrintDeclaredToneSystems(tables);
  }
  if (tablesOnly) {
    tables.flush();
    Echo->flush();
    return CheckReport(ExitDone);
  }
  ConversionTuning tuning;
  if (scale) tuning.Start = &scaleTuning.toneSystem;
  if (line.Table) {
    tuning.Tables = &tables;
    tuning.TablesShareEcho = &tables == Echo;
  }
  // A score too big for the memory there is ends the run with a message,
  // not an abort. The compiler tells its own shortage as error 4.
  try {
    return CheckReport(ConversionRun(line, tuning));
  } catch (const std::bad_alloc&) {
    Echo->flush();
    std::cerr << "kvar: out of memory\n";
    return ExitOutOfMemory;
  }
}

}  // namespace kvar
