// Buffered reading of whole lines of any length, for the scanner.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kvar {

// Buffered reading of whole lines of any length. Reading stops at the first
// zero byte, which the scan refuses: a file of zeros without a line feed
// (a sparse file of many gigabytes) must not be read into one line first.
struct LineReader {
  std::FILE* file = nullptr;
  std::vector<char> buffer;
  size_t pos = 0, len = 0;
  bool error = false;
  bool zero = false;  // a zero byte ended the last line; nothing more is read

  // Reads the next line into line without its line feed. True when a line
  // feed ended it; false at the end of the file, at a zero byte (line then
  // holds the text before it) or on a read error.
  bool ReadLine(std::string& line);
};

}  // namespace kvar
