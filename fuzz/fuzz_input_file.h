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
inline std::string eingabe_pfad(const char* endung) {
  // Never destroyed: the clean-up objects below still need it at exit.
  static const std::string* stamm = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return new std::string(std::string(dir) + "/kvar-fuzz-" + std::to_string(getpid()));
  }();
  return *stamm + endung;
}

// Writes the bytes to the process's file with this extension and returns
// its name.
inline std::string schreibe_eingabe(const std::uint8_t* data, std::size_t size,
                                    const char* endung) {
  const std::string pfad = eingabe_pfad(endung);
  std::FILE* f = std::fopen(pfad.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  return pfad;
}

// Removes the process's file with this extension when the object goes.
struct eingabe_aufraeumen {
  const char* endung;
  ~eingabe_aufraeumen() { std::remove(eingabe_pfad(endung).c_str()); }
};

}  // namespace kvar_fuzz
