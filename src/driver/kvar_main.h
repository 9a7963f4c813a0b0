// The whole program run: command line, banner and help, compile step and
// conversion run, ending in one of the exit codes below.
#pragma once

#include <ostream>

namespace kvar {

struct CommandLine;
class Compilation;
struct ConversionTuning;
struct RetuningTables;
class MessageCatalogue;

enum ExitCode {
  ExitDone = 0,           // the score was translated and saved
  ExitNoScoreFile = 1,    // fewer than two file arguments
  ExitScoreError = 2,     // the score could not be read; the error report was printed
  ExitCompileFailed = 3,  // the tuning file did not compile; the compiler's message was printed
  ExitWriteFailed = 4,    // the output score or the report file could not be written
  ExitOutOfMemory = 5,    // the run ran out of memory; a file it was writing was removed
  ExitLive = 6,           // the live run found no JACK server or port, or the server went
  // A folder run stopped by a signal: this plus the signal's number. The
  // kvar program then ends by that signal (as the shell tells it: 130 for
  // SIGINT), so that a script that runs it stops too.
  ExitInterrupted = 128,
};

// What the calling process does after the run. The kvar program ends right
// after it, so a conversion may leave the tree of its input score (a
// million tokens for a long score) to the system, which takes the memory
// back at once, instead of taking it apart token by token; a caller that
// goes on (the tests) has everything freed.
enum class AfterRun { ProcessContinues, ProcessEnds };

// What the live run (/live) plays from: the command line, the compiled
// tables (and the compilation they point into; none for a Scala scale),
// the message catalogue and stream, and the tuning of the run.
struct LiveRunInput {
  const CommandLine& line;
  const RetuningTables& tables;
  const Compilation* compilation;
  const MessageCatalogue& messages;
  std::ostream& echo;
  const ConversionTuning& tuning;
};
// The live run of a kvar built with JACK (live/live_command.h), handed in
// by its main(), so that the driver needs no JACK; returns the exit code.
using LiveRunner = int (*)(const LiveRunInput& input);

// Runs kvar with the arguments of main and returns its exit code. live is
// the live run, or nullptr where there is none: /live is then refused
// with exit code 6.
int KvarMain(int argc, const char* const* argv, AfterRun after = AfterRun::ProcessContinues,
             LiveRunner live = nullptr);

}  // namespace kvar
