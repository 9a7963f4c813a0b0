// Tests of the compiler messages: the Latin-1 texts of the tables, the
// formatted fatal message with its numbers, and GETERRORLINE.
#include "compiler/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/compilation.h"

namespace kvar {
namespace {

// Converts the readable UTF-8 texts of the tests to the Latin-1 bytes the
// tables must hold (only two-byte sequences for U+0080..U+00FF occur).
std::string latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Where plain char is signed, 0xC3 reads as a negative number and would never equal the
    // constants tested next, so the byte is widened as unsigned first.
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == 0xC2 || c == 0xC3) {
      // The low two bits of the lead byte become the top two bits of the result and the
      // continuation byte gives the other six: "ä" is C3 A4, so 0xC0 | 0x24 = 0xE4. Lead byte C2
      // gives 0x80..0xBF, C3 gives 0xC0..0xFF.
      out += static_cast<char>(((c & 0x03) << 6) | (utf8[i + 1] & 0x3F));
      // The continuation byte is already used up; without this step it would be copied as a
      // character of its own.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Raises the error and returns the exception it throws.
template <typename... Args>
CompilerError raise(Compilation& c, CompilerErrorNumber nr, Args... args) {
  try {
    // The arguments are taken by value, so string literals arrive here as const char* and numbers
    // as int.
    fatal_error(c, nr, args...);
  } catch (const CompilerError& e) {
    return e;
  }
  // Reached only when nothing was thrown. The failure is recorded without stopping the test, and
  // the made-up error with number -1 merely satisfies the return type.
  ADD_FAILURE() << "fatal_error returned";
  return CompilerError(-1, std::vector<std::string>{});
}

TEST(Messages, TextsWithUmlautsAreLatin1) {
  struct Row {
    bool warning;
    int nr;
    const char* utf8;
  };
  // Each number is the index into its table, and errors and warnings are counted separately: error
  // 1 and warning 1 are different texts. The placeholders stay unfilled, as the raw formats are
  // compared.
  const Row rows[] = {
      {false, 1, "Syntaktischer Fehler, nicht näher spezifiziert. (Zeile %d)"},
      {false, 2, "Ungültiges Zeichen im Quelltext: asc=%d (Zeile %d)"},
      {false, 3, "Kann Datei nicht öffnen: %s"},
      {false, 19, "Überlappungsfehler bei der MIDI-Zuordnung: Kanal %d wurde doppelt benutzt"},
      {false, 20, "Mehr als ein ANSONSTEN-Auslöser in Logik %s"},
      {false, 45, "MIDI-Kanal ungültig (zulässig: 1 bis 16)"},
      {false, 46, "Unzulässiger Wert von Intervall %s"},
      {false, 47, "Taste %d liegt außerhalb des Wertebereichs 24..108 (in Tonsystem %s)"},
      {false, 49, "Unzulässiger Wert in %s"},
      {false, 50, "Unzulässiger MIDI-Code in Logik %s (erwarte %s)"},
      {false, 52, "Als Taste eines Auslösers wurde kein einzelner Buchstabe angegeben TASTE %s"},
      {false, 65, "Die Töne %s und %s hängen gegenseitig voneinander ab"},
      {false, 66, "Die Umstimmungen/Logiken %s und %s hängen gegenseitig voneinander ab"},
      {false, 67, "Die Intervalle %s und %s hängen gegenseitig voneinander ab"},
      {false, 68, "Die MIDI-Kanäle hängen gegenseitig voneinander ab"},
      {false, 74, "Ungültige Pameterliste in Zeile %d"},
      {false, 75, "Ungültige Umstimmung in Zeile %d"},
      {false, 76, "Ungültige Harmoniedekl. bei %s"},
      {true, 1,
       "MIDI-Auslöser in Logik %s beginnt nicht mit Kanal 0- Statusbyte. Wert wurde korrigiert!"},
      {true, 2, "Unmöglicher Harmonieauslöser in Logik %s"},
      {true, 3, "Mehrdeutiger Auslöser %s in Logik %s"},
      {true, 4, "Auslöser ANSONSTEN ist nicht der letzte in Logik %s"},
      {true, 8, "Echte Überschneidung bei der MIDI-Zuordnung: Kanäle %d und %d"},
  };
  for (const Row& row : rows) {
    const char* actual = row.warning ? kWarningTexts[row.nr].german : kErrorTexts[row.nr].german;
    // The left side is a std::string, so the contents are compared and not the pointers.
    EXPECT_EQ(latin1(row.utf8), actual) << (row.warning ? "warning " : "error ") << row.nr;
  }
}

// The placeholders of a format in order ("sd" for "%s ... %d").
std::string placeholders(const char* format) {
  std::string kinds;
  // Only the character right after the percent sign is taken, so a width or flag would be recorded
  // in place of the conversion. The pair "%%" is consumed whole and gives '%', and a lone percent
  // sign at the end is ignored. "Taste %d ... %s" gives "ds".
  for (const char* p = format; *p; ++p)
    if (*p == '%' && p[1]) kinds += *++p;
  return kinds;
}

TEST(Messages, EveryNumberHasATextInBothLanguages) {
  // A table with too few initializers would leave null entries at its end;
  // an English format must take the German one's arguments in their order.
  auto check = [](const MessageTexts* table, int count, const char* kind) {
    for (int nr = 0; nr < count; ++nr) {
      // The null checks are ASSERTs because the lines below dereference the pointers. A failure
      // leaves only the lambda, so the other table is still checked.
      ASSERT_NE(nullptr, table[nr].german) << kind << " " << nr;
      ASSERT_NE(nullptr, table[nr].english) << kind << " " << nr;
      EXPECT_NE('\0', table[nr].german[0]) << kind << " " << nr;
      EXPECT_NE('\0', table[nr].english[0]) << kind << " " << nr;
      EXPECT_EQ(placeholders(table[nr].german), placeholders(table[nr].english))
          << kind << " " << nr << ": " << table[nr].english;
    }
  };
  check(kErrorTexts, kErrorTextCount, "error");
  check(kWarningTexts, kWarningTextCount, "warning");
  EXPECT_STREQ("Operand fehlt ? (Zeile %d)", kErrorTexts[82].german);
  // The literal is split after \xF6 because a hex escape takes in every hex digit that follows,
  // and the c of "chstens" is one.
  EXPECT_STREQ(
      "Zu viele Aktionen beim Aufruf %s (h\xF6"
      "chstens %d)",
      kErrorTexts[83].german);
  EXPECT_STREQ(
      "Aufrufe zu tief verschachtelt im Aufruf %s (h\xF6"
      "chstens %d Ebenen)",
      kErrorTexts[84].german);
  EXPECT_STREQ("Nach einem # folgt keine Hex-Ziffer (Zeile %d)", kErrorTexts[78].german);
  EXPECT_STREQ("(to be reused)", kErrorTexts[35].german);
  EXPECT_STREQ("Konfigurationsdatei fehlerhaft", kWarningTexts[7].german);
}

TEST(Messages, ErrorsCarryTheirArgumentsAndLine) {
  Compilation c;
  CompilerError plain = raise(c, kErrorUnknownToneInToneSystem, "X", "DUR");
  EXPECT_EQ((std::vector<std::string>{"X", "DUR"}), plain.arguments());
  EXPECT_EQ(0, plain.line());
  try {
    // The line is passed apart from the arguments: it appears in line() and as the suffix "(Zeile
    // 7)", while arguments() holds just the two values of the format, the number 130 as text.
    fatal_error_at(c, 7, kErrorKeyOutOfRange, 130, "HOCH");
  } catch (const CompilerError& e) {
    EXPECT_EQ(47, e.nr());
    EXPECT_EQ((std::vector<std::string>{"130", "HOCH"}), e.arguments());
    EXPECT_EQ(7, e.line());
    EXPECT_EQ(latin1("Taste 130 liegt außerhalb des Wertebereichs 24..108 (in Tonsystem HOCH) "
                     "(Zeile 7)"),
              e.what());
  }
  // A null text is an empty argument, not a crash.
  EXPECT_EQ("Unbekanntes Intervall: ",
            std::string(raise(c, kErrorUnknownInterval, static_cast<const char*>(nullptr)).what()));
  // The arguments kept in the exception are enough to build the message again in the other
  // language, which works only while both formats take them in the same order.
  EXPECT_EQ("Unknown tone X (in tone system DUR)",
            format_compiler_message(kErrorTexts[33].english, plain.arguments()));
  // An escaped percent sign prints as one and uses up no argument.
  EXPECT_EQ("100% A", format_compiler_message("100%% %s", {"A"}));
}

TEST(Messages, FatalErrorFormatsTheWholeMessage) {
  Compilation c;
  struct Row {
    CompilerError error;
    std::string expected;
  };
  // A braced list is evaluated from left to right, so the kErrorInternal row is the last one
  // raised, which the final check relies on. All rows share one Compilation, so each exception
  // must hold its own text after later errors have replaced fatal_message.
  const Row rows[] = {
      {raise(c, kErrorBadCharacter, 36, 3),
       latin1("Ungültiges Zeichen im Quelltext: asc=36 (Zeile 3)")},
      {raise(c, kErrorUnknownHarmony, "DUR", "HAUPT"), "Unbekannte Harmonie: DUR (in Logik HAUPT)"},
      {raise(c, kErrorUnknownParameterInCall, "X", "U", "L"),
       "Unbekannter Parameter: X (in Aufruf U von Logik L)"},
      {raise(c, kErrorOutOfMemory), "Speichermangel !"},
      {raise(c, kErrorExpected, "'='", 12), "Falsches Zeichen! Erwarte '=' (Zeile 12)"},
      {raise(c, kErrorInternal, "schleife", 42), "Undefinierter Fehler in schleife   Zeile 42 !"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, row.error.what());
  }
  // The last one raised is still in fatal_message.
  EXPECT_EQ("Undefinierter Fehler in schleife   Zeile 42 !", c.fatal_message);
}

TEST(Messages, ErrorNumberAndResumptionCode) {
  Compilation c;
  CompilerError zero = raise(c, kErrorInternal, "tabgen", 7);
  EXPECT_EQ(0, zero.nr());
  // Number 0 is the one whose code differs from it here: it becomes 255, while 10 below stays 10.
  EXPECT_EQ(255, zero.code());
  CompilerError ten = raise(c, kErrorDuplicateInterval, "A");
  EXPECT_EQ(10, ten.nr());
  EXPECT_EQ(10, ten.code());
  // A number outside the table is a broken invariant, reported as error 0.
  CompilerError unknown = raise(c, static_cast<CompilerErrorNumber>(kErrorTextCount));
  EXPECT_EQ(0, unknown.nr());
  // The message of error 0 names fatal_error as the place and shows the rejected number where the
  // line would stand.
  EXPECT_EQ("Undefinierter Fehler in fatal_error   Zeile " + std::to_string(kErrorTextCount) + " !",
            c.fatal_message);
}

TEST(Messages, LongIdentifiersAreNotCut) {
  Compilation c;
  // Together the names exceed 3700 characters, and the comparison covers the whole message, so a
  // fixed-size buffer anywhere in the formatting would show up as a cut text.
  const std::string first(3000, 'A');
  const std::string second(700, 'B');
  raise(c, kErrorCyclicTones, first.c_str(), second.c_str());
  EXPECT_EQ(
      latin1("Die Töne ") + first + " und " + second + latin1(" hängen gegenseitig voneinander ab"),
      c.fatal_message);
}

TEST(Messages, WarningsDoNotThrowAndAreKept) {
  Compilation c;
  // A warning leaves its number and its formatted text in the Compilation, and the caller carries
  // on.
  EXPECT_NO_THROW(compiler_warning(c, kWarningOverlappingChannels, 3, 5));
  EXPECT_EQ(8, c.last_warning);
  EXPECT_EQ(latin1("Echte Überschneidung bei der MIDI-Zuordnung: Kanäle 3 und 5"),
            c.warning_message);
}

TEST(Messages, GetErrorLine) {
  Compilation c;
  // Every raise replaces the message that the next GETERRORLINE call searches, so each pair of
  // lines stands alone. The minus sign has to be read as part of the number.
  raise(c, kErrorSyntax, -999);
  EXPECT_EQ(-999, GETERRORLINE(&c));
  raise(c, kErrorBadCharacter, 36, 3);
  // The message also contains asc=36; the number after "Zeile" is the one wanted, not the first
  // number in the text.
  EXPECT_EQ(3, GETERRORLINE(&c));
  raise(c, kErrorCannotOpen, "missing.klg");
  // The text has no "Zeile" at all, which gives -1.
  EXPECT_EQ(-1, GETERRORLINE(&c));
  raise(c, kErrorBadParameterList, 17);  // "in Zeile %d"
  EXPECT_EQ(17, GETERRORLINE(&c));
  // The first "Zeile" counts, even when it is part of a name.
  raise(c, kErrorDuplicateInterval, "ZEILE");
  // The search is case-sensitive: "ZEILE" does not count, and the format itself adds no "Zeile".
  EXPECT_EQ(-1, GETERRORLINE(&c));
  raise(c, kErrorDuplicateInterval, "Zeile 5");
  EXPECT_EQ(5, GETERRORLINE(&c));
  raise(c, kErrorDuplicateInterval, "Zeilex");
  // Here the word is found but no number follows it, which gives 0 and not the -1 of a missing
  // word.
  EXPECT_EQ(0, GETERRORLINE(&c));
  // Beyond 16 bits the value saturates instead of changing sign.
  raise(c, kErrorSyntax, 40000);
  // Plain narrowing to 16 bits would turn 40000 into -25536, and -40000 into 25536.
  EXPECT_EQ(32767, GETERRORLINE(&c));
  raise(c, kErrorSyntax, -40000);
  EXPECT_EQ(-32768, GETERRORLINE(&c));
}

}  // namespace
}  // namespace kvar
