// The steps of a run in order: choose the language and charset of the
// messages from the locale, read the command line (--version prints the
// version and ends there), print the banner (and the usage text when
// asked or when there is nothing to do: no score and no /table or /svg),
// stop without a score file (unless only tables, the tuning picture or
// exports are asked for), then compile the tuning file, or read the scale
// or tuning file named in its place, print the tables, draw the tuning
// picture and write the exports (/export=) when asked, and convert the
// score. Failures end the run with a message and their own
// exit code; only a run that saved its score, printed the tables it was
// asked for without a score, or printed the usage text asked for, ends
// with 0. Running out of memory in any step ends the run with exit code 5.
// KvarMain owns the run's message stream (an Echo, pointed as the command
// line asks) and passes it to every step; with /report it puts the report
// file in place once the run has ended. Where the charset is UTF-8, the
// messages and standard error are wrapped for the run in streams that
// convert the Latin-1 texts.
#include "driver/kvar_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <new>

#include "compiler/compilation.h"
#include "driver/command_line.h"
#include "driver/compile_step.h"
#include "driver/conversion_run.h"
#include "driver/echo.h"
#include "driver/folder_run.h"
#include "driver/message_catalogue.h"
#include "driver/message_stream.h"
#include "driver/pictures.h"
#include "driver/scala_tuning.h"
#include "driver/tuning_exports.h"
#include "files/atomic_file.h"
#include "scala/scala.h"
#include "stats/score_statistics.h"
#include "writers/out_table.h"

namespace kvar {

namespace {

// Where the guide to the tuning language is: for an installed kvar, the
// guide installed with it (KVAR_INSTALLED_GUIDE, relative to the prefix
// above the program's folder), found from where the program itself is, so
// that an install into any prefix names its own; otherwise, for a kvar run
// from its build tree, the guide's place in the sources.
std::string GuidePath() {
  std::string self(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", &self[0], self.size());
  if (length > 0 && static_cast<size_t>(length) < self.size()) {
    self.resize(static_cast<size_t>(length));
    std::string::size_type slash = self.rfind('/');
    std::string::size_type parent = slash == 0 ? 0 : self.rfind('/', slash - 1);
    if (slash != std::string::npos && parent != std::string::npos) {
      std::string guide = self.substr(0, parent + 1) + KVAR_INSTALLED_GUIDE;
      struct stat st;
      if (stat(guide.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return guide;
    }
  }
  return "docs/klangor.md";
}

// The steps of the run up to its exit code. The report file, if any, is
// put in place after it (FinishReport).
int Run(CommandLine& line, const Echo& route, const MessageCatalogue& messages, AfterRun after,
        LiveRunner live, FolderOutcome& outcome) {
  bool toReport = route.IsReport();
  // The tables are what was asked for: shown on the console under /silent
  // too, and written into the report with /report. They are figures, note
  // names and file names, written as they are.
  std::ostream& tables = toReport ? route.Stream() : std::cout;
  const bool tablesShareEcho = &tables == &route.Stream();
  std::unique_ptr<Utf8MessageStream> utf8Echo;
  if (messages.locale().charset == Charset::Utf8)
    utf8Echo = std::make_unique<Utf8MessageStream>(route.Stream());
  std::ostream& echo = utf8Echo ? *utf8Echo : route.Stream();

  messages.Write(echo, DriverMessage::Banner);
  for (const CommandLine::Warning& warning : line.Warnings)
    messages.Write(echo, warning.Message, {warning.Argument});
  // The tables, the tuning picture and the exports need no score: a tuning
  // file alone is enough for them.
  const bool tablesOnly =
      (line.Table || line.Svg || !line.Exports.empty()) && line.PlainArguments == 1 && !line.Live;
  // A live run needs the tuning file alone.
  const bool nothingToDo = line.PlainArguments < (line.Live ? 1 : 2) && !tablesOnly;
  // With nothing to convert, show how to name it. The usage text asked
  // for is what the run was for; shown without being asked, it tells of
  // a missing score.
  if (line.Help || nothingToDo) messages.Write(echo, DriverMessage::Help, {GuidePath()});
  if (nothingToDo) return line.Help ? ExitDone : ExitNoScoreFile;
  if (line.Live && !live) {
    messages.Write(echo, DriverMessage::LiveNotBuilt);
    echo.flush();
    return ExitLive;
  }
  const bool scale = IsTuningFileName(line.KlgFile);
  ScalaRunTuning scaleTuning;
  // The compiled program; the tables point into it, so it outlives the run.
  Compilation compilation;
  // A scale alone has no logic and no trigger: it plays through empty tables.
  std::unique_ptr<RetuningTables> retuning;
  if (scale) {
    if (ScalaCompile(line.KlgFile, line.KbmFile, scaleTuning, messages, echo))
      retuning = std::make_unique<RetuningTables>();
  } else {
    retuning =
        KvarCompile(compilation, ExtCheck(line.KlgFile, "klg"), messages, echo, &line.TuningInputs);
  }
  if (!retuning) return ExitCompileFailed;
  if (line.Table) {
    if (scale)
      PrintToneSystemTable(tables, scaleTuning.title, scaleTuning.toneSystem,
                           NoteNamingFor(messages));
    else
      PrintDeclaredToneSystems(compilation, tables, messages);
  }
  if (!line.Exports.empty()) {
    tables.flush();
    if (!ExportTuning(line, compilation, scale ? &scaleTuning : nullptr, messages, echo)) {
      echo.flush();
      return ExitWriteFailed;
    }
  }
  if (tablesOnly) {
    tables.flush();
    if (line.Svg) {
      std::vector<svg::ToneLadder> ladders;
      if (scale)
        ladders.push_back(svg::LadderOf(scaleTuning.title, scaleTuning.toneSystem));
      else
        ladders = DeclaredToneLadders(compilation, messages, echo);
      if (!SaveTuningPicture(line, scale ? line.KlgFile : ExtCheck(line.KlgFile, "klg"), ladders,
                             messages, echo)) {
        echo.flush();
        return ExitWriteFailed;
      }
    }
    echo.flush();
    return ExitDone;
  }
  ConversionTuning tuning;
  tuning.ProcessEnds = after == AfterRun::ProcessEnds;
  if (scale) tuning.Start = &scaleTuning.toneSystem;
  if (line.Table) {
    tuning.Tables = &tables;
    tuning.TablesShareEcho = tablesShareEcho;
  }
  if (line.Live)
    return live({line, *retuning, scale ? nullptr : &compilation, messages, echo, tuning});
  // A folder as the score: every score in it, with the tuning compiled once.
  if (IsFolder(line.GMNFile))
    return FolderRun(line, *retuning, messages, echo, route.Stream(), tuning, outcome);
  ScoreStatistics figures;
  if (!line.StatsTable.empty()) tuning.Statistics = &figures;
  int code = ConversionRun(line, *retuning, messages, echo, tuning);
  // The table of one score is its one row.
  if (code == ExitDone && !line.StatsTable.empty()) {
    if (!SaveStatisticsTable(line, {{figures.score, &figures}}, messages, echo))
      code = ExitWriteFailed;
    echo.flush();
  }
  return code;
}

// The report file takes every message of the run, whatever its end, and
// then replaces kvar.rep. It must not replace a Scala file the tuning
// program read (the inputs the command line names were checked before the
// run). A report that cannot be written is told on standard error, the one
// channel left.
int FinishReport(int code, Echo& echo, const CommandLine& line, std::ostream& errors,
                 const MessageCatalogue& messages) {
  if (!echo.HasReportFile()) return code;
  echo.Stream().flush();
  for (const std::string& input : line.TuningInputs) {
    if (SameFile(input, ReportFileName)) {
      echo.DiscardReport();
      messages.Write(errors, DriverMessage::ReportIsInput, {ReportFileName, input});
      return ExitWriteFailed;
    }
  }
  WriteFailure failure;
  if (echo.CommitReport(failure)) return code;
  if (failure.error == 0 || failure.step == WriteStep::Create)
    messages.Write(errors, DriverMessage::ReportNotWritten, {ReportFileName});
  else
    messages.Write(errors, DriverMessage::ReportNotWrittenBecause,
                   {ReportFileName, SystemErrorText(failure.error)});
  return ExitWriteFailed;
}

}  // namespace

int KvarMain(int argc, const char* const* argv, AfterRun after, LiveRunner live) {
  // An interrupted run leaves no temporary output file behind.
  InstallTemporaryFileCleanup();
  const MessageCatalogue messages(LocaleFromEnvironment());
  std::unique_ptr<Utf8MessageStream> utf8Errors;
  if (messages.locale().charset == Charset::Utf8)
    utf8Errors = std::make_unique<Utf8MessageStream>(std::cerr);
  std::ostream& errors = utf8Errors ? *utf8Errors : std::cerr;

  CommandLine line = ParseCommandLine(argc, argv);
  // The version alone, as other tools print it: nothing else is done.
  if (line.Version) {
    messages.Write(std::cout, DriverMessage::Version);
    std::cout.flush();
    return std::cout ? ExitDone : ExitWriteFailed;
  }
  if (!line.ReportIsInput.empty()) {
    messages.Write(errors, DriverMessage::ReportIsInput, {ReportFileName, line.ReportIsInput});
    return ExitWriteFailed;
  }
  Echo echo(std::cout);
  if (line.OpenReport && !echo.OpenReport(ReportFileName)) {
    messages.Write(errors, DriverMessage::ReportNotCreated, {ReportFileName});
    return ExitWriteFailed;
  }
  if (line.Messages == MessageTarget::Report) echo.ToReport();
  if (line.Messages == MessageTarget::Nothing) echo.Silence();
  // Running out of memory anywhere (a score, a Scala file, the tables too
  // big for the memory there is) ends the run with a message, not an
  // abort; the files being written are removed as their writers unwind.
  // The compiler tells its own shortage as error 4.
  int code = ExitDone;
  FolderOutcome outcome;
  try {
    code = Run(line, echo, messages, after, live, outcome);
  } catch (const std::bad_alloc&) {
    echo.Stream().flush();
    messages.Write(errors, DriverMessage::OutOfMemory);
    code = ExitOutOfMemory;
  }
  code = FinishReport(code, echo, line, errors, messages);
  // A folder run that an interrupt stopped ends as the signal ends a
  // process, once its summary and its report are written.
  return outcome.signal != 0 ? ExitInterrupted + outcome.signal : code;
}

}  // namespace kvar
