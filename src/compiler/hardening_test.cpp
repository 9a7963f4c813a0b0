// Tuning programs that people and programs can write but that no ordinary
// test would: megabyte lines and comments, huge names and numbers, deep
// nesting, files that stop in the middle of a construct, bytes outside the
// language, other line ends, lists past the 72 places of a tone system.
// Each must end with one of the compiler's outcomes, the lists it built or
// a complete error message, and never with a crash or a wrong value; the
// cases found by fuzzing the compiler stay here as regression cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/arena.h"
#include "compiler/compilation.h"
#include "compiler/compile.h"
#include "compiler/declarations_dump.h"
#include "compiler/lexer.h"
#include "compiler/messages.h"

namespace kvar {
namespace {

// Compiles `source` from a file of this test into `c` as the compile step
// does and returns the dump of the lists, or "error: " and the message.
std::string translate(Compilation& c, const std::string& source) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  // Named after the process too: other build trees run the same tests.
  std::string path =
      testing::TempDir() + "hardening_" + std::to_string(getpid()) + "_" + test->name() + ".klg";
  {
    std::ofstream file(path, std::ios::binary);
    file << source;
  }
  release_syntax_arena(c);
  reset_lexer(c);
  std::string result;
  try {
    compile_tuning_program(c, path.c_str());
    result = dump_declarations(c);
  } catch (const CompilerError&) {
    result = "error: " + c.fatal_message;
  }
  EXPECT_EQ(c.source_file, nullptr);
  std::remove(path.c_str());
  return result;
}

// The same in a compilation of its own.
std::string translate(const std::string& source) {
  Compilation c;
  return translate(c, source);
}

std::string repeated(const std::string& s, int n) {
  std::string r;
  r.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

std::string list(const std::string& element, int n) {
  std::string r = element;
  for (int i = 1; i < n; ++i) r += ", " + element;
  return r;
}

const std::string kTone = "ton __TopSecret__ZV__Ton__ = 440\n";
const std::string kInterval = "intervall __TopSecret__ZV__Intervall__ = 1\n";
const std::string kInstrument = "instrument 1 -> 1-16 [0]\n";

struct Case {
  const char* what;
  std::string source;
  std::string expected;
};

void check(const std::vector<Case>& cases) {
  for (const Case& f : cases) {
    std::string result = translate(f.source);
    // Names of 100000 letters make a failure report unreadable: show the ends.
    if (result != f.expected) {
      auto shortened = [](const std::string& s) {
        return s.size() <= 400 ? s : s.substr(0, 200) + " ... " + s.substr(s.size() - 200);
      };
      ADD_FAILURE() << f.what << "\n  got:      " << shortened(result)
                    << "\n  expected: " << shortened(f.expected);
    }
  }
}

TEST(Hardening, LongLinesCommentsAndNames) {
  const std::string name(100000, 'A');
  check({
      {"a line of 5 MB", "INTERVALL a = 2 : 1" + std::string(5000000, ' ') + "b = 3 : 2",
       "intervall A = 2\nintervall B = 1.5\n" + kTone + kInstrument},
      {"the line after a 5 MB line", std::string(5000000, ' ') + "\n!",
       "error: Ung\xFCltiges Zeichen im Quelltext: asc=33 (Zeile 2)"},
      {"a comment of 1 MB", "\"" + std::string(1000000, 'x') + "\" INTERVALL a = 2 : 1",
       "intervall A = 2\n" + kTone + kInstrument},
      {"line breaks in a 1 MB comment",
       "\"" + repeated(std::string(999, 'x') + "\n", 1000) + "\" !",
       "error: Ung\xFCltiges Zeichen im Quelltext: asc=33 (Zeile 1001)"},
      {"100000 comments", repeated("\"\"", 100000) + "INTERVALL a = 2 : 1",
       "intervall A = 2\n" + kTone + kInstrument},
      {"a name of 100000 letters", "INTERVALL " + std::string(100000, 'a') + " = 2 : 1",
       "intervall " + name + " = 2\n" + kTone + kInstrument},
      {"names of 100000 letters used", "INTERVALL " + name + " = 2 : 1 TON t = 440 u = t + " + name,
       "intervall " + name + " = 2\nton T = 440\nton U = 880\n" + kInstrument},
      {"two long names that differ in the last letter",
       "INTERVALL " + name + " = 2 : 1 " + name + "B = 3 : 2",
       "intervall " + name + " = 2\nintervall " + name + "B = 1.5\n" + kTone + kInstrument},
      {"an undeclared name of 100000 letters", "TON x = " + name + " + q",
       "error: Unbekannter Ton: " + name + " (Zeile 1)"},
  });
  // A name too long for an arena block is kept beside the arena and goes
  // with it.
  Compilation c;
  translate(c, "INTERVALL " + name + " = 2 : 1");
  EXPECT_NE(c.syntax_large_pieces, nullptr);
  release_syntax_arena(c);
  EXPECT_EQ(c.syntax_large_pieces, nullptr);
  // The character count is not cut either.
  translate(c, std::string(5000000, ' '));
  format_declaration_counts(c, false);
  EXPECT_EQ(c.declaration_counts_second, "0\n1\n5000001");
}

TEST(Hardening, DeepNestingAndUnfinishedFiles) {
  check({
      {"100000 open brackets", std::string(100000, '['),
       "error: Syntaktischer Fehler, nicht n\xE4her spezifiziert. (Zeile 1)"},
      {"100000 open braces in a retuning", "UMSTIMMUNG u = " + std::string(100000, '{'),
       "error: Ung\xFCltige Umstimmung in Zeile 1"},
      {"100000 open parentheses in a parameter list", "UMSTIMMUNG u(" + std::string(100000, '('),
       "error: Ung\xFCltige Pameterliste in Zeile 1"},
      {"100000 open brackets in a logic", "LOGIK l TASTE a = " + std::string(100000, '['),
       "error: Syntaktischer Fehler, nicht n\xE4her spezifiziert. (Zeile 1)"},
      {"a tone system open at the end", "TON t = 440 TONSYSTEM s = 60 [ t, t",
       "error: Fehlerhafte Tonsystem- deklaration. (Zeile 1)"},
      {"a bundle open at the end", "UMSTIMMUNG u = { a",
       "error: Ung\xFCltige Umstimmung in Zeile 1"},
      {"a harmony open at the end", "HARMONIE h = { 0, 4",
       "error: Ung\xFCltige Harmoniedekl. bei H (Zeile 1)"},
      {"a call open at the end", "LOGIK l TASTE a = [ TASTE b -> u(",
       "error: Ung\xFCltige Pameterliste in Zeile 1"},
      {"a ratio open at the end",
       "INTERVALL a = 2 :", "error: Fehlerhafte Intervall- deklaration in Intervall A. (Zeile 1)"},
      {"a number sign at the end", "INTERVALL a = #",
       "error: Nach einem # folgt keine Hex-Ziffer (Zeile 1)"},
      // An open comment simply ends the file.
      {"a comment open at the end", "INTERVALL a = 2 : 1 \"abc\n",
       "intervall A = 2\n" + kTone + kInstrument},
  });
}

TEST(Hardening, BytesOutsideTheLanguageAndLineEnds) {
  check({
      {"NUL", std::string("INTERVALL a = 2 : 1\n\0", 21),
       "error: Ung\xFCltiges Zeichen im Quelltext: asc=0 (Zeile 2)"},
      {"a byte above 127", "INTERVALL \xE4 = 2 : 1",
       "error: Ung\xFCltiges Zeichen im Quelltext: asc=228 (Zeile 1)"},
      {"the byte 255", "INTERVALL a = 2 : 1 \xFF",
       "error: Ung\xFCltiges Zeichen im Quelltext: asc=255 (Zeile 1)"},
      {"high bytes in a comment", "\"\xE4\xFF\" INTERVALL a = 2 : 1",
       "intervall A = 2\n" + kTone + kInstrument},
      // Reading stops at a zero byte wherever it is.
      {"NUL in a comment", std::string("\"\xE4\n\0\xFF\" INTERVALL a = 2 : 1", 26),
       "error: Ung\xFCltiges Zeichen im Quelltext: asc=0 (Zeile 2)"},
      {"CR LF line ends", "INTERVALL a = 2 : 1\r\nTON x = 440\r\n\r\n!",
       "error: Ung\xFCltiges Zeichen im Quelltext: asc=33 (Zeile 4)"},
      {"CR line ends", "INTERVALL a = 2 : 1\rTON x = 440\r\r!",
       "error: Ung\xFCltiges Zeichen im Quelltext: asc=33 (Zeile 4)"},
      {"CR LF in a comment", "\"a\r\nb\r\n\" !",
       "error: Ung\xFCltiges Zeichen im Quelltext: asc=33 (Zeile 3)"},
      {"CR LF between the parts of a program",
       "INTERVALL\r\n o = 2 : 1\r\nTON\r\n a = 440\r\n b = a + o\r\n",
       "intervall O = 2\nton A = 440\nton B = 880\n" + kInstrument},
  });
}

TEST(Hardening, ListsPastTheSeventyTwoPlaces) {
  const std::string tone_record = "INTERVALL o = 2 : 1 TON t = 440 ";
  const std::string tone_text = "intervall O = 2\nton T = 440\n";
  check({
      {"a tone system of 72 places", tone_record + "TONSYSTEM s = 60 [" + list("t", 72) + "] o",
       tone_text + "tonsystem S = 60 [" + list("T", 72) + "] (1 O)\n" + kInstrument},
      {"a tone system of 73 places", tone_record + "TONSYSTEM s = 60 [" + list("t", 73) + "] o",
       "error: Unzul\xE4ssiger Wert in S (Zeile 1)"},
      {"a tone system of 1000 empty places",
       tone_record + "TONSYSTEM s = 60 [" + std::string(999, ',') + "] o",
       "error: Unzul\xE4ssiger Wert in S (Zeile 1)"},
      {"a tone change of 72 places", tone_record + "UMSTIMMUNG u = [" + list("t", 72) + "]",
       tone_text + "umstimmung U = toene [" + list("T", 72) + "]\n" + kInstrument},
      {"a tone change of 73 places", tone_record + "UMSTIMMUNG u = [" + list("t", 73) + "]",
       "error: Unzul\xE4ssiger Wert in U (Zeile 1)"},
      {"a harmony up to key 71", "HARMONIE h = { 0, 4, 71 }",
       kInterval + kTone + "harmonie H = {0, 4, 71} .-1\n" + kInstrument},
      {"a harmony with key 72", "HARMONIE h = { 0, 4, 72 }",
       "error: Unzul\xE4ssiger Wert in H (Zeile 1)"},
      {"a harmony with key 32767", "HARMONIE h = { 32767 }",
       "error: Unzul\xE4ssiger Wert in H (Zeile 1)"},
      {"a harmony key beyond 16 bits", "HARMONIE h = { 99999 }",
       "error: Ung\xFCltige Harmoniedekl. bei H (Zeile 1)"},
  });
}

// Values a double cannot hold give no pitch; they are refused, naming the
// declaration, instead of becoming inf or nan in the lists.
TEST(Hardening, ValuesBeyondWhatADoubleHolds) {
  const std::string large(400, '9');
  check({
      {"a ratio of 400 digits", "INTERVALL a = " + large + " : 1",
       "error: Unzul\xE4ssiger Wert von Intervall A (Zeile 1)"},
      {"the root of a number of 400 digits", "INTERVALL a = 2 WURZEL " + large,
       "error: Unzul\xE4ssiger Wert von Intervall A (Zeile 1)"},
      {"a root of index 400 digits", "INTERVALL a = " + large + " WURZEL 2",
       "intervall A = 1\n" + kTone + kInstrument},
      {"a tone of 400 digits", "TON a = " + large,
       "error: Die Frequenz des Tons A ist keine positive endliche Zahl: inf Hz (Zeile 1)"},
      {"99999 octaves", "INTERVALL o = 2 : 1 p = 99999 o",
       "error: Unzul\xE4ssiger Wert von Intervall P (Zeile 1)"},
      {"minus 99999 octaves", "INTERVALL o = 2 : 1 p = o - 99999 o",
       "error: Unzul\xE4ssiger Wert von Intervall P (Zeile 1)"},
      {"a product that is not a number", "INTERVALL o = 2 : 1 p = 2000 o - 2000 o",
       "error: Unzul\xE4ssiger Wert von Intervall P (Zeile 1)"},
      {"a tone 3000 octaves up", "INTERVALL o = 2 : 1 TON a = 440 b = a + 3000 o",
       "error: Die Frequenz des Tons B ist keine positive endliche Zahl: inf Hz (Zeile 1)"},
      {"an interval of a used interval out of range", "INTERVALL o = 2 : 1 p = 1000 o q = p + p",
       "error: Unzul\xE4ssiger Wert von Intervall Q (Zeile 1)"},
      {"the largest values still accepted", "INTERVALL o = 2 : 1 p = 1000 o TON a = 1 b = a + p",
       "intervall O = 2\nintervall P = 1.07150860719e+301\nton A = 1\nton B = "
       "1.07150860719e+301\n" +
           kInstrument},
  });
}

}  // namespace
}  // namespace kvar
