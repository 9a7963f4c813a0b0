// Latin-1 to UTF-8 on the way out. A Latin-1 byte is the code point of the
// same number, so each byte of 128 or more becomes the two bytes 110000xx
// 10xxxxxx; ASCII passes as it is. Failures of the target are passed on, so
// a report file that cannot be written still shows as a failed stream.
#include "driver/message_stream.h"

#include <string>

namespace kvar {

int Latin1ToUtf8Buffer::overflow(int c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize Latin1ToUtf8Buffer::xsputn(const char* s, std::streamsize n) {
  std::string utf8;
  utf8.reserve(static_cast<std::size_t>(n) + 8);
  for (std::streamsize i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  std::streamsize size = static_cast<std::streamsize>(utf8.size());
  return target_->sputn(utf8.data(), size) == size ? n : 0;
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
