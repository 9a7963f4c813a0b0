// Latin-1 to UTF-8 on the way out. A Latin-1 byte is the code point of the
// same number, so each byte of 128 or more becomes the two bytes 110000xx
// 10xxxxxx; ASCII passes as it is. Failures of the target are passed on, so
// a report file that cannot be written still shows as a failed stream.
#include "driver/message_stream.h"

namespace kvar {

int Latin1ToUtf8Buffer::overflow(int c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize Latin1ToUtf8Buffer::xsputn(const char* s, std::streamsize n) {
  // Runs of ASCII, nearly everything a run prints, go to the target as
  // they are; only the bytes between them are converted.
  std::streamsize i = 0;
  while (i < n) {
    std::streamsize run = i;
    while (run < n && static_cast<unsigned char>(s[run]) < 0x80) ++run;
    if (run > i && target_->sputn(s + i, run - i) != run - i) return 0;
    i = run;
    if (i == n) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    const char pair[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    if (target_->sputn(pair, 2) != 2) return 0;
    ++i;
  }
  return n;
}

int Latin1ToUtf8Buffer::sync() { return target_->pubsync(); }

Utf8MessageStream::Utf8MessageStream(std::ostream& target)
    : std::ostream(nullptr), buffer_(target.rdbuf()) {
  rdbuf(&buffer_);
}

std::ostream& operator<<(std::ostream& out, Verbatim text) {
  auto* converter = dynamic_cast<Latin1ToUtf8Buffer*>(out.rdbuf());
  if (!converter)
    return out.write(text.bytes.data(), static_cast<std::streamsize>(text.bytes.size()));
  std::streamsize size = static_cast<std::streamsize>(text.bytes.size());
  if (converter->target()->sputn(text.bytes.data(), size) != size) out.setstate(std::ios::badbit);
  return out;
}

}  // namespace kvar
