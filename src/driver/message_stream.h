// The message stream in the output charset. Every text of the program is
// kept in Latin-1; where the locale's charset is UTF-8, the messages go
// through Latin1ToUtf8Buffer, which turns each byte above 127 into its two
// UTF-8 bytes on the way to the real target (console, report file, standard
// error). Bytes that are not our texts (a file name as typed, the score's
// own line shown under a score error) are already in the user's charset and
// are written past the conversion with Verbatim.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace kvar {

// An unbuffered filter: every byte written is passed on at once, so text
// written past it with Verbatim stays in order with the rest.
class Latin1ToUtf8Buffer : public std::streambuf {
 public:
  explicit Latin1ToUtf8Buffer(std::streambuf* target) : target_(target) {}
  std::streambuf* target() const { return target_; }

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  std::streambuf* target_;
};

// An output stream that writes Latin-1 text in UTF-8 to target's buffer.
class Utf8MessageStream : public std::ostream {
 public:
  explicit Utf8MessageStream(std::ostream& target);

 private:
  Latin1ToUtf8Buffer buffer_;
};

// Bytes written to a stream unchanged, whatever its charset.
struct Verbatim {
  const std::string& bytes;
};
std::ostream& operator<<(std::ostream& out, Verbatim text);

}  // namespace kvar
