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
};

// Runs kvar with the arguments of main and returns its exit code.
int KvarMain(int argc, const char* const* argv);

}  // namespace kvar
