// Buffered reading of whole lines: one buffer of 64 kB, refilled by fread,
// searched for the line feed and for zero bytes with memchr.
#include "guido/line_reader.h"

#include <cstring>

namespace kvar {

bool LineReader::ReadLine(std::string& line) {
  line.clear();
  if (zero) return false;
  for (;;) {
    if (pos == len) {
      len = std::fread(buffer.data(), 1, buffer.size(), file);
      pos = 0;
      if (len == 0) {
        if (std::ferror(file)) error = true;
        return false;
      }
    }
    const char* start = buffer.data() + pos;
    const void* lf = std::memchr(start, '\n', len - pos);
    size_t n = lf ? static_cast<const char*>(lf) - start : len - pos;
    if (const void* nul = std::memchr(start, '\0', n)) {
      line.append(start, static_cast<const char*>(nul) - start);
      zero = true;
      return false;
    }
    line.append(start, n);
    if (lf) {
      pos += n + 1;
      return true;
    }
    pos = len;
  }
}

}  // namespace kvar
