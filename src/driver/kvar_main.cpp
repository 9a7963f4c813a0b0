// The steps of a run in order: choose the language and charset of the
// messages from the locale, read the command line, print the banner (and
// the usage text when asked or when there is nothing to do: no score and no
// /table or /svg), stop without a score file (unless only tables or the
// tuning picture are asked for), then compile the tuning file, or read the
// Scala scale named in its place, print the tables and draw the tuning
// picture when asked, and convert the score. Failures end the run
// with a message and their own exit code; only a run that saved its score,
// or printed the tables it was asked for without a score, ends with 0.
// Where the charset is UTF-8, Echo and standard error are wrapped for the
// run in streams that convert the Latin-1 texts.
#include "driver/kvar_main.h"

#include <iostream>
#include <memory>
#include <new>

#include "driver/command_line.h"
#include "driver/compile_step.h"
#include "driver/conversion_run.h"
#include "driver/message_catalogue.h"
#include "driver/message_stream.h"
#include "driver/echo.h"
#include "driver/pictures.h"
#include "driver/scala_tuning.h"
#include "files/atomic_file.h"
#include "scala/scala.h"
#include "writers/out_table.h"

namespace kvar {

namespace {

// Points Echo at a stream for the rest of the run and back where it was at
// the end, so that nothing is left pointing at a stream that is gone.
class EchoFor {
 public:
  explicit EchoFor(std::ostream* stream) : before_(Echo) { Echo = stream; }
  ~EchoFor() { Echo = before_; }
  EchoFor(const EchoFor&) = delete;
  EchoFor& operator=(const EchoFor&) = delete;

 private:
  std::ostream* before_;
};

// The report file takes every message, so a report that cannot be written
// is told on standard error, the one channel left.
int CheckReport(int code, bool toReport, std::ostream& errors, const MessageCatalogue& messages) {
  if (!toReport) return code;
  Echo->flush();
  if (*Echo) return code;
  messages.Write(errors, DriverMessage::ReportNotWritten, {ReportFileName});
  return ExitWriteFailed;
}

int Run(const CommandLine& line, std::ostream& errors, const MessageCatalogue& messages) {
  bool toReport = EchoIsReport();
  // The tables are what was asked for: shown on the console under /silent
  // too, and written into the report with /report. They are figures, note
  // names and file names, written as they are.
  std::ostream& tables = toReport ? *Echo : std::cout;
  const bool tablesShareEcho = &tables == Echo;
  std::unique_ptr<Utf8MessageStream> utf8Echo;
  if (messages.locale().charset == Charset::Utf8) utf8Echo = std::make_unique<Utf8MessageStream>(*Echo);
  EchoFor echo(utf8Echo ? utf8Echo.get() : Echo);

  messages.Write(*Echo, DriverMessage::Banner);
  for (const CommandLine::Warning& warning : line.Warnings)
    messages.Write(*Echo, warning.Message, {warning.Argument});
  // The tables and the tuning picture need no score: a tuning file alone is
  // enough for them.
  const bool tablesOnly = (line.Table || line.Svg) && line.PlainArguments == 1;
  const bool nothingToDo = line.PlainArguments < 2 && !tablesOnly;
  // With nothing to convert, show how to name it.
  if (line.Help || nothingToDo) messages.Write(*Echo, DriverMessage::Help);
  if (nothingToDo) return CheckReport(ExitNoScoreFile, toReport, errors, messages);
  const bool scale = IsScaleFileName(line.KlgFile);
  ScalaRunTuning scaleTuning;
  // A scale alone has no logic and no trigger: it plays through empty tables.
  std::unique_ptr<RetuningTables> retuning;
  if (scale) {
    if (ScalaCompile(line.KlgFile, line.KbmFile, scaleTuning, messages))
      retuning = std::make_unique<RetuningTables>();
  } else {
    retuning = KvarCompile(ExtCheck(line.KlgFile, "klg"), messages);
  }
  if (!retuning) return CheckReport(ExitCompileFailed, toReport, errors, messages);
  if (line.Table) {
    if (scale) PrintToneSystemTable(tables, scaleTuning.title, scaleTuning.toneSystem);
    else PrintDeclaredToneSystems(tables, messages);
  }
  if (tablesOnly) {
    tables.flush();
    if (line.Svg) {
      std::vector<svg::ToneLadder> ladders;
      if (scale) ladders.push_back(svg::ladder_of(scaleTuning.title, scaleTuning.toneSystem));
      else ladders = DeclaredToneLadders(messages);
      if (!SaveTuningPicture(line, scale ? line.KlgFile : ExtCheck(line.KlgFile, "klg"), ladders,
                             messages)) {
        Echo->flush();
        return CheckReport(ExitWriteFailed, toReport, errors, messages);
      }
    }
    Echo->flush();
    return CheckReport(ExitDone, toReport, errors, messages);
  }
  ConversionTuning tuning;
  if (scale) tuning.Start = &scaleTuning.toneSystem;
  if (line.Table) {
    tuning.Tables = &tables;
    tuning.TablesShareEcho = tablesShareEcho;
  }
  // A score too big for the memory there is ends the run with a message,
  // not an abort. The compiler tells its own shortage as error 4.
  try {
    return CheckReport(ConversionRun(line, *retuning, messages, tuning), toReport, errors, messages);
  } catch (const std::bad_alloc&) {
    Echo->flush();
    messages.Write(errors, DriverMessage::OutOfMemory);
    return ExitOutOfMemory;
  }
}

}  // namespace

int KvarMain(int argc, const char* const* argv) {
  // An interrupted run leaves no temporary output file behind.
  InstallTemporaryFileCleanup();
  const MessageCatalogue messages(LocaleFromEnvironment());
  std::unique_ptr<Utf8MessageStream> utf8Errors;
  if (messages.locale().charset == Charset::Utf8) utf8Errors = std::make_unique<Utf8MessageStream>(std::cerr);
  std::ostream& errors = utf8Errors ? *utf8Errors : std::cerr;

  CommandLine line = ParseCommandLine(argc, argv);
  if (!line.ReportIsInput.empty()) {
    messages.Write(errors, DriverMessage::ReportIsInput, {ReportFileName, line.ReportIsInput});
    return ExitWriteFailed;
  }
  if (line.ReportFailed) {
    messages.Write(errors, DriverMessage::ReportNotCreated, {ReportFileName});
    return ExitWriteFailed;
  }
  return Run(line, errors, messages);
}

}  // namespace kvar
