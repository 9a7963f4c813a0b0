// The message type: formats filled in order and by position, and a
// message's whole text with its place before or after it and its detail.
#include "messages/message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kvar {
namespace {

// Expected strings are compared whole, so a piece lost, doubled or out of order shows up. Formats
// are tried first on plain argument lists, then through a Message with its place and detail, and
// last the number texts that serve as arguments. The Message case changes one object step by step,
// so its expectations depend on the order of the assignments.
TEST(Message, FormatsFillTheirPlaceholders) {
  const struct {
    const char* format;
    std::vector<std::string> arguments;
    const char* expected;
  } rows[] = {
      {"Unbekannter Ton: %s (in Tonsystem %s)",
       {"X", "DUR"},
       "Unbekannter Ton: X (in Tonsystem DUR)"},
      {"asc=%d (Zeile %d)", {"36", "3"}, "asc=36 (Zeile 3)"},
      {"%2 after %1", {"a", "b"}, "b after a"},
      {"100%% %s", {"A"}, "100% A"},
      {"\r  %1 %", {"50"}, "\r  50 %"},  // a "%" at the end is text
      {"missing: %s and %s", {"one"}, "missing: one and "},
      // An argument is not read as a format.
      {"name %s", {"n%s.scl"}, "name n%s.scl"},
      {"", {}, ""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.expected, FormatMessageText(row.format, row.arguments)) << row.format;
  // "%0" is the framed message's place.
  std::string pieces;
  // Walks the pieces directly, because FormatMessageText would drop the index of "%0"; an ordinary
  // argument index would show as "?".
  ForEachPiece(
      "Error: %0!", [&](const char* text, std::size_t n) { pieces.append(text, n); },
      [&](std::size_t index) { pieces += index == kFramedMessage ? "<message>" : "?"; });
  EXPECT_EQ("Error: <message>!", pieces);
}

TEST(Message, WholeTextWithPlaceAndDetail) {
  // A Message keeps only pointers to its texts and place, so these tables must outlive it.
  static constexpr MessageTexts kTexts = {"Ton %1 fehlt", "tone %1 missing"};
  static constexpr MessagePlace kAfter = {{"", ""}, {" (Zeile %2)", " (line %2)"}};
  static constexpr MessagePlace kBefore = {
      {"Datei %1, Zeile %2, Spalte %3: ", "file %1, line %2, column %3: "}, {"", ""}};
  Message message(MessageTable::Compiler, 27, &kTexts, {"H"});
  EXPECT_EQ("Ton H fehlt", MessageText(message, false));
  message.place = &kAfter;
  EXPECT_EQ("Ton H fehlt", MessageText(message, false));  // no line: no place
  message.line = 4;
  EXPECT_EQ("Ton H fehlt (Zeile 4)", MessageText(message, false));
  EXPECT_EQ("tone H missing (line 4)", MessageText(message, true));
  message.place = &kBefore;
  message.file = "t.klg";
  message.column = 7;
  message.detail = "No such file or directory";
  EXPECT_EQ("file t.klg, line 4, column 7: tone H missing: No such file or directory",
            MessageText(message, true));
  EXPECT_TRUE(static_cast<bool>(message));
  EXPECT_FALSE(static_cast<bool>(Message()));
  // With null texts and place and an empty detail, every step of ForEachMessagePiece is skipped.
  EXPECT_EQ("", MessageText(Message(), false));
}

TEST(Message, NumbersAsArguments) {
  EXPECT_EQ("0", NumberArgument(0));
  // Needs 16 significant digits, so the search stops one short of its limit.
  EXPECT_EQ("261.6255653005986", NumberArgument(440.0 * std::exp2(-9.0 / 12.0)));
  // A whole number too, but not below 1e15, so it takes the shortest-text search and matches at
  // one digit.
  EXPECT_EQ("1e+300", NumberArgument(1e300));
  EXPECT_EQ("-1200", NumberArgument(-1200));
  EXPECT_EQ("inf", NumberArgument(HUGE_VAL));
  EXPECT_EQ("-inf", NumberArgument(-HUGE_VAL));
  EXPECT_EQ("nan", NumberArgument(std::nan("")));
}

}  // namespace
}  // namespace kvar
