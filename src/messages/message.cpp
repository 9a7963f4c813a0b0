// Formatting of a message's texts: the placeholders filled in order.
#include "messages/message.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kvar {

// Texts are built by appending the pieces that the header's templates hand to two callbacks, so an
// argument goes in as it is and is not scanned for placeholders. Numbers are turned into argument
// texts separately, before a message is formatted.
std::string FormatMessageText(const char* format, const std::vector<std::string>& arguments) {
  std::string text;
  ForEachPiece(
      format, [&](const char* begin, std::size_t length) { text.append(begin, length); },
      [&](std::size_t index) {
        // kFramedMessage is the largest size_t, so this bound drops "%0" just as it drops a
        // missing argument.
        if (index < arguments.size()) text += arguments[index];
      });
  return text;
}

std::string MessageText(const Message& message, bool english) {
  std::string whole;
  ForEachMessagePiece(
      message, english, [&](const char* begin, std::size_t length) { whole.append(begin, length); },
      [&](const std::string& bytes) { whole += bytes; });
  return whole;
}

std::string NumberArgument(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[32];
  // Whole numbers as they are written ("-1200", not "-1.2e+03").
  if (std::fabs(value) < 1e15 && std::floor(value) == value) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  // Seventeen significant digits bring back any finite double, so the last try matches at the
  // latest; 0.5 stops at the first.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

}  // namespace kvar
