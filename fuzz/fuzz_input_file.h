// The compiler and the score reader read files by name, so each harness
// writes the input bytes to a file of its own process first and removes it
// again when the input is done (a fuzzing process that crashes or is ended
// leaves nothing behind that way). The file lives in /dev/shm when there is
// one (no disk traffic per execution) and is named after the process, so
// parallel fuzzing processes never share it.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kvar_fuzz {

// The process's file with this extension.
inline std::string input_path(const char* suffix) {
  // Never destroyed: the clean-up objects below still need it at exit.
  static const std::string* stem = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return new std::string(std::string(dir) + "/kvar-fuzz-" + std::to_string(getpid()));
  }();
  return *stem + suffix;
}

// Writes the bytes to the process's file with this extension and returns
// its name.
inline std::string write_input(const std::uint8_t* data, std::size_t size, const char* suffix) {
  const std::string path = input_path(suffix);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  return path;
}

// Removes the process's file with this extension when the object goes.
struct remove_input {
  const char* suffix;
  ~remove_input() { std::remove(input_path(suffix).c_str()); }
};

}  // namespace kvar_fuzz
