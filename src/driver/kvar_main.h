// The whole program run: command line, banner and help, compile step and
// conversion run, ending in one of the exit codes below.
#pragma once

namespace kvar {

enum ExitCode {
  ExitDone = 0,           // the score was translated and saved
  ExitNoScoreFile = 1,    // fewer than two file arguments
  ExitScoreError = 2,     // the score could not be read; the error report was printed
  ExitCompileFailed = 3,  // the tuning file did not compile; the compiler's message was printed
  ExitWriteFailed = 4,    // the output score or the report file could not be written
  ExitOutOfMemory = 5,    // the run ran out of memory; a file it was writing was removed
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

// Runs kvar with the arguments of main and returns its exit code.
int KvarMain(int argc, const char* const* argv, AfterRun after = AfterRun::ProcessContinues);

}  // namespace kvar
