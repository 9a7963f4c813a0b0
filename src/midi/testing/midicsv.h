// Test support for MIDI files, for the tests only: they are read back with
// midicsv (Debian package midicsv), an independent reader, so that a fault
// of our writer cannot hide behind the same fault in our own reading.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace kvar {
namespace testing_midi {

inline bool HaveMidicsv() { return std::system("command -v midicsv >/dev/null 2>&1") == 0; }

#define REQUIRE_MIDICSV()                                         \
  if (!::kvar::testing_midi::HaveMidicsv())                       \
  GTEST_SKIP() << "midicsv is not installed "                     \
                  "(apt-get install -y midicsv); MIDI files are " \
                  "not read back"

inline std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The lines of midicsv's text of a file Kvar wrote after its fixed start
// (header, default tempo and the set-up of every channel, which ends with
// the null RPN of the last one), without the closing lines.
inline std::string EventsAfterSetUp(const std::string& csv) {
  std::istringstream in(csv);
  std::string line, out;
  bool start = true;
  while (std::getline(in, line)) {
    if (start) {
      // The set-up ends with the null RPN of the last channel.
      if (line == "1, 0, Control_c, 15, 100, 127") start = false;
      continue;
    }
    if (line.find("End_track") != std::string::npos ||
        line.find("End_of_file") != std::string::npos)
      continue;
    out += line + "\n";
  }
  return out;
}

}  // namespace testing_midi
}  // namespace kvar
