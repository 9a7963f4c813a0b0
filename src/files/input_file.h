// Inputs opened for reading, the one way every reader opens its file (the
// tuning program, a score of any format, a Scala scale or mapping).
//
// Only a regular file is an input: a folder, a FIFO, a device or a socket
// is refused at once. Opening never waits: O_NONBLOCK keeps a FIFO without
// a writer from holding the run (reading a regular file ignores the flag),
// and O_NOCTTY keeps a terminal device from becoming the process's own. A
// failure says which of the two it was and keeps the system's error number
// of the open, so that the message can give the reason.
#pragma once

#include <cstdio>
#include <string>

namespace kvar {

enum class InputError {
  None,
  CannotOpen,  // the system refused to open it (no such file, no permission, ...)
  NotAFile,    // a folder, FIFO, device or socket
};

struct InputFailure {
  InputError error = InputError::None;
  int system_error = 0;  // errno of the open that failed; 0 for NotAFile
};

// Opens name for reading: the file descriptor, which the caller closes, or
// -1 with failure (when given) filled in.
int OpenInputFile(const std::string& name, InputFailure* failure = nullptr);

// The same as a stdio stream, which the caller closes; nullptr on failure.
std::FILE* OpenInputStream(const std::string& name, InputFailure* failure = nullptr);

// The system's text for an error number ("No such file or directory", "No
// space left on device"), the reason a message gives.
std::string SystemErrorText(int error);

}  // namespace kvar
