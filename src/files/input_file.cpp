// Inputs opened for reading: open without waiting, then a look at what was
// opened. A name that cannot be opened at all may still name something
// that is no file (a socket cannot be opened), which stat tells.
#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kvar {

namespace {

int Fail(InputFailure* failure, InputError error, int systemError) {
  if (failure) *failure = {error, systemError};
  return -1;
}

}  // namespace

int OpenInputFile(const std::string& name, InputFailure* failure) {
  if (failure) *failure = InputFailure();
  int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat info;
  if (fd < 0) {
    int error = errno;
    if (stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
      return Fail(failure, InputError::NotAFile, 0);
    return Fail(failure, InputError::CannotOpen, error);
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return Fail(failure, InputError::NotAFile, 0);
  }
  return fd;
}

std::FILE* OpenInputStream(const std::string& name, InputFailure* failure) {
  int fd = OpenInputFile(name, failure);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "rb");
  if (!file) {
    int error = errno;
    close(fd);
    Fail(failure, InputError::CannotOpen, error);
  }
  return file;
}

std::string SystemErrorText(int error) { return std::generic_category().message(error); }

}  // namespace kvar
