// The action log's entries, put together from pieces of known length in a
// buffer that keeps its storage, and written with one call so that the
// stream's checks run once per entry.
#include "engine/action_log.h"

#include <charconv>
#include <cstring>

namespace kvar {

void ActionLog::write(int instrument, std::string_view name) {
  static constexpr char head[] = "\n  Action: #";
  static constexpr char separator[] = " : ";
  char number[16];
  std::to_chars_result r = std::to_chars(number, number + sizeof number, instrument + 1);
  const size_t digits = static_cast<size_t>(r.ptr - number);
  const size_t name_length = name.size();
  const size_t length = (sizeof head - 1) + digits + (sizeof separator - 1) + name_length;
  if (entry_.size() < length) entry_.resize(length);
  char* p = &entry_[0];
  std::memcpy(p, head, sizeof head - 1);
  p += sizeof head - 1;
  std::memcpy(p, number, digits);
  p += digits;
  std::memcpy(p, separator, sizeof separator - 1);
  p += sizeof separator - 1;
  if (name_length) std::memcpy(p, name.data(), name_length);
  out_.write(entry_.data(), static_cast<std::streamsize>(length));
}

}  // namespace kvar
