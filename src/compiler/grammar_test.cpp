// Tests of the grammar: programs and the declaration lists the builders make
// from them (before evaluation and checks), the exact message of every kind
// of syntax error with its line, and the growth of the parser stacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "compiler/arena.h"
#include "compiler/compilation.h"
#include "compiler/declarations.h"
#include "compiler/declarations_dump.h"
#include "compiler/lexer.h"
#include "compiler/messages.h"
#include "grammar.tab.h"

namespace kvar {
namespace {

// Parses `program` alone into `c` and returns the dump of the lists it
// declares, or "error N: " and the message of the fatal error it raises.
std::string parse(Compilation& c, const std::string& program) {
  std::FILE* file = std::tmpfile();
  std::fwrite(program.data(), 1, program.size(), file);
  std::rewind(file);
  c.source_file = file;
  release_syntax_arena(c);
  reset_lexer(c);
  clear_declarations(c);
  std::string out;
  try {
    if (yyparse(c) != 0) fatal_error(c, kErrorSyntax, -999);
    out = dump_declarations(c);
  } catch (const CompilerError& e) {
    out = "error " + std::to_string(e.nr()) + ": " + c.fatal_message;
  }
  std::fclose(file);
  c.source_file = nullptr;
  return out;
}

// The same in a compilation of its own.
std::string parse(const std::string& program) {
  Compilation c;
  return parse(c, program);
}

struct Row {
  std::string program;
  std::string expected;
};

TEST(Grammar, ProgramsAndTheirDeclarations) {
  const Row rows[] = {
      {"", ""},
      {"INTERVALL TON TONSYSTEM UMSTIMMUNG HARMONIE LOGIK MIDIKANAL", ""},
      // Sections repeat and come in any order.
      {"INTERVALL a = 2 : 1 TON b = 440 INTERVALL c = 3 : 2",
       "intervall A = 2\nintervall C = 1.5\nton B = 440\n"},
      {"INTERVALL q = 12 WURZEL 2 k = Oktave - 2 q + 0.5 x d = 2 q e = 3 : 0.0011",
       "intervall Q = 1.05946309436\n"
       "intervall K = komplex (1 OKTAVE) (-2 Q) (0.5 X)\n"
       "intervall D = komplex (2 Q)\n"
       "intervall E = 2727.27272727\n"},
      {"TON e = a + Quinte - Oktave f = a - 2 Quinte + Oktave g = a h = 261.6 i = 7",
       "ton E = komplex A (1 QUINTE) (-1 OKTAVE)\n"
       "ton F = komplex A (-2 QUINTE) (1 OKTAVE)\n"
       "ton G = komplex A\n"
       "ton H = 261.6\n"
       "ton I = 7\n"},
      {"TONSYSTEM T = 60 [ a, , b ] Oktave U = 60 [ ] Oktave V = 61 [a] - Oktave W = 1 [,] 2 x",
       "tonsystem T = 60 [A, , B] (1 OKTAVE)\n"
       "tonsystem U = 60 [] (1 OKTAVE)\n"
       "tonsystem V = 61 [A] (-1 OKTAVE)\n"
       "tonsystem W = 1 [, ] (2 X)\n"},
      {"UMSTIMMUNG a = 3 [ ] b(x) = x [ ] c = @ + 2 [ ] d(y) = @ - y [ ] d2(p, y) = @ + y []",
       "umstimmung A = taste 3\n"
       "umstimmung B(X) = taste X#0\n"
       "umstimmung C = taste @+2\n"
       "umstimmung D(Y) = taste @-Y#0\n"
       "umstimmung D2(P, Y) = taste @+Y#1\n"},
      {"UMSTIMMUNG e = [ << 5 >> ] f(n) = [<<n>>] g = [<<@+1>>] h = [<<@-1>>] i = [<<@*2>>] "
       "j(n) = [<<@/n>>]",
       "umstimmung E = breite 5\n"
       "umstimmung F(N) = breite N#0\n"
       "umstimmung G = breite @+1\n"
       "umstimmung H = breite @-1\n"
       "umstimmung I = breite @*2\n"
       "umstimmung J(N) = breite @/N#0\n"},
      // A bracket of positions changes tones; "[ ]" followed by an interval
      // expression is a period.
      {"UMSTIMMUNG k = [ , a ] l = [ a , ] m = [ @ + q, x - q, @ - 2 q, @ ] n = [ ] Oktave "
       "o = [ ] - Oktave p = [] @ + q r = [] @ - q s = [ ,, ]",
       "umstimmung K = toene [, A]\n"
       "umstimmung L = toene [A, ]\n"
       "umstimmung M = toene [@ (1 Q), X (-1 Q), @ (-2 Q), @]\n"
       "umstimmung N = periode (1 OKTAVE)\n"
       "umstimmung O = periode (-1 OKTAVE)\n"
       "umstimmung P = periode @ (1 Q)\n"
       "umstimmung R = periode @ (-1 Q)\n"
       "umstimmung S = toene [, , ]\n"},
      {"UMSTIMMUNG s(x) = { a, b(1, -2, x), MIDIOUT(144, 60) } "
       "t(x) = x { 1 -> a - 2 -> b, c ANSONSTEN -> d } u = 7 { 0 -> a } v = MIDIOUT(1, #FF)",
       "umstimmung S(X) = bund {A, B(1, -2, X#0), MIDIOUT(144, 60)}\n"
       "umstimmung T(X) = case X#0 {1 -> {A}; -2 -> {B, C}; ansonsten -> {D}}\n"
       "umstimmung U = case 7 {0 -> {A}}\n"
       "umstimmung V = midiout (1, 255)\n"},
      {"HARMONIE h = {0, 4, *7} .60 d = {0}",
       "harmonie H = {0, 4, *7} .60\nharmonie D = {0} .-1\n"},
      {"LOGIK l TASTE a = [ ] m 1 ~ h ~ 2 = t [ ANSONSTEN -> a TASTE b -> { c, d(1) } "
       "FORM h -> MIDIOUT(1) ] n h ~ 3 = [ 2 ~ h -> x MIDIIN (144, 60) -> y ] o MIDIIN (1) = [ ]",
       "logik L taste A = []\n"
       "logik M harmonie 1~H~2 = T [ansonsten -> {A}; taste B -> {C, D(1)}; "
       "form -1~H~-1 -> {MIDIOUT(1)}]\n"
       "logik N harmonie -1~H~3 = [harmonie 2~H~-1 -> {X}; midiin(144, 60) -> {Y}]\n"
       "logik O midiin(1) = []\n"},
      {"MIDIKANAL 1 -> 3 - 2 2 -> [4] 3 -> 5 [6] 4 -> 1 - 16 [2] 5 -> 7",
       "instrument 1 -> 2-3 [0]\n"
       "instrument 2 -> 0-0 [4]\n"
       "instrument 3 -> 5-5 [6]\n"
       "instrument 4 -> 1-16 [2]\n"
       "instrument 5 -> 7-7 [0]\n"},
      // The English words, comments and free layout.
      {"interval o = 2:1 \"the octave\"\ntone a = 440\ntonesystem t = 69 [a] o\n"
       "retuning r = {t}\npattern p = {0}\nlogic l key x = t [ else -> r shifted p -> t ]\n"
       "midichannel 2 -> 2",
       "intervall O = 2\n"
       "ton A = 440\n"
       "tonsystem T = 69 [A] (1 O)\n"
       "umstimmung R = bund {T}\n"
       "harmonie P = {0} .-1\n"
       "logik L taste X = T [ansonsten -> {R}; form -1~P~-1 -> {T}]\n"
       "instrument 2 -> 2-2 [0]\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, parse(row.program)) << "program: " << row.program;
  }
}

TEST(Grammar, EmptyBracketOfAToneSystemIsOnePosition) {
  Compilation c;
  ASSERT_EQ("tonsystem U = 60 [] (1 OKTAVE)\n", parse(c, "TONSYSTEM U = 60 [ ] Oktave"));
  ASSERT_NE(nullptr, c.tone_system_decls->tones);
  EXPECT_EQ(nullptr, c.tone_system_decls->tones->name);
  EXPECT_EQ(nullptr, c.tone_system_decls->tones->next);
}

TEST(Grammar, SyntaxErrors) {
  const std::string e1 = "error 1: Syntaktischer Fehler, nicht n\xE4her spezifiziert. ";
  const std::string e73 = "error 73: Fehlerhafte Tonsystem- deklaration. ";
  const std::string e74 = "error 74: Ung\xFCltige Pameterliste in Zeile ";
  const std::string e75 = "error 75: Ung\xFCltige Umstimmung in Zeile ";
  const std::string e77 = "error 77: Fehlerhafte MIDI-Liste in Zeile ";
  const Row rows[] = {
      // The program itself: section keywords, names not followed by '='.
      {";", e1 + "(Zeile 1)"},
      {"INTERVALL a = 2 : 1\n\n;", e1 + "(Zeile 3)"},
      {"TON a 440", e1 + "(Zeile 1)"},
      {"TONSYSTEM t 60 [a] o", e1 + "(Zeile 1)"},
      {"TONSYSTEM t = x", e1 + "(Zeile 1)"},
      {"UMSTIMMUNG u x", e1 + "(Zeile 1)"},
      {"HARMONIE h {0}", e1 + "(Zeile 1)"},
      {"TON 440", e1 + "(Zeile 1)"},
      // Logics and instruments have no error alternative of their own.
      {"LOGIK l = [ ]", e1 + "(Zeile 1)"},
      {"LOGIK l TASTE a = [\n TASTE b -> u\n TASTE -> v ]", e1 + "(Zeile 3)"},
      {"LOGIK l TASTE a = [ TASTE b -> { u, } ]", e1 + "(Zeile 1)"},
      {"LOGIK l TASTE a = [ TASTE b -> u", e1 + "(Zeile 1)"},
      {"MIDIKANAL 1 -> x", e1 + "(Zeile 1)"},
      {"MIDIKANAL 1 - 2", e1 + "(Zeile 1)"},
      {"MIDIKANAL 1 -> [2", e1 + "(Zeile 1)"},
      // Intervals: after the name, after '='.
      {"INTERVALL\n a = 2 : 1\n\n b 3 : 2", "error 70: Falsches Zeichen! Erwarte '=' (Zeile 4)"},
      {"INTERVALL a", "error 70: Falsches Zeichen! Erwarte '=' (Zeile 1)"},
      {"INTERVALL a = : 2",
       "error 71: Fehlerhafte Intervall- deklaration in Intervall A. (Zeile 1)"},
      {"INTERVALL a = 3 : b",
       "error 71: Fehlerhafte Intervall- deklaration in Intervall A. (Zeile 1)"},
      {"INTERVALL a = 3 b +",
       "error 71: Fehlerhafte Intervall- deklaration in Intervall A. (Zeile 1)"},
      // Tones.
      {"TON a = 440 b = ]", "error 72: Fehlerhafte Tondeklaration von Ton B. (Zeile 1)"},
      {"TON a = b + ", "error 72: Fehlerhafte Tondeklaration von Ton A. (Zeile 1)"},
      // Tone systems, the period expression included.
      {"TONSYSTEM t = 60 [ a b ] o", e73 + "(Zeile 1)"},
      {"TONSYSTEM t = 60 [ a ]\n + o", e73 + "(Zeile 1)"},  // the line of the declaration
      {"TONSYSTEM t = 60 [ a ] o - ", e73 + "(Zeile 1)"},
      {"TONSYSTEM t = 60 [ 5 ] o", e73 + "(Zeile 1)"},
      // Parameter and argument lists.
      {"UMSTIMMUNG u ( a b ) = 3 [ ]", e74 + "1"},
      {"UMSTIMMUNG u ( ) = 3 [ ]", e74 + "1"},
      {"UMSTIMMUNG u = { v ( 1\n 2 ) }", e74 + "2"},
      {"LOGIK l TASTE a = [ TASTE b -> u ( 1 2 ) ]", e74 + "1"},
      {"LOGIK l TASTE a = [ TASTE b -> u ( ) ]", e74 + "1"},
      // Retuning bodies, bundles and case branches included.
      {"UMSTIMMUNG u = [ << 3 > ]", e75 + "1"},
      {"UMSTIMMUNG u = [ ]", e75 + "1"},
      {"UMSTIMMUNG u = { MIDIOUT ( 144 ) ; }", e75 + "1"},
      {"UMSTIMMUNG u = 3 { 1 -> a\n 2 b }", e75 + "2"},
      {"UMSTIMMUNG u = 3 { }", e75 + "1"},
      {"UMSTIMMUNG u = [ a + ]", e75 + "1"},
      {"UMSTIMMUNG u = [ << @ % 2 >> ]",
       "error 2: Ung\xFCltiges Zeichen im Quelltext: asc=37 (Zeile 1)"},
      {"UMSTIMMUNG u(x) = [ << @ x >> ]", e75 + "1"},
      // Number lists are the innermost open position.
      {"UMSTIMMUNG u = MIDIOUT ( 144, 60 100 )", e77 + "1"},
      {"UMSTIMMUNG u = { MIDIOUT ( 144, ) }", e77 + "1"},
      {"LOGIK l MIDIIN ( 144 x ) = [ ]", e77 + "1"},
      {"LOGIK l TASTE a = [ MIDIIN ( ) -> u ]", e77 + "1"},
      // Harmonies.
      {"HARMONIE h = { 0, 4 x }", "error 76: Ung\xFCltige Harmoniedekl. bei H (Zeile 1)"},
      {"HARMONIE h = { 0 } . x", "error 76: Ung\xFCltige Harmoniedekl. bei H (Zeile 1)"},
      {"HARMONIE h = 0", "error 76: Ung\xFCltige Harmoniedekl. bei H (Zeile 1)"},
      // At the end of the file.
      {"INTERVALL a =", "error 71: Fehlerhafte Intervall- deklaration in Intervall A. (Zeile 1)"},
      {"UMSTIMMUNG u =\n\n", e75 + "3"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, parse(row.program)) << "program: " << row.program;
  }
}

TEST(Grammar, ErrorsOfTheActions) {
  const Row rows[] = {
      // A ratio's denominator and a root's index must exceed 0.001.
      {"INTERVALL a = 3 : 0", "error 46: Unzul\xE4ssiger Wert von Intervall A (Zeile 1)"},
      {"INTERVALL a = 3 : 0.001", "error 46: Unzul\xE4ssiger Wert von Intervall A (Zeile 1)"},
      {"INTERVALL a = 0 WURZEL 2", "error 46: Unzul\xE4ssiger Wert von Intervall A (Zeile 1)"},
      {"INTERVALL a = 0.0005 : 1", "error 46: Unzul\xE4ssiger Wert von Intervall A (Zeile 1)"},
      // Builders run as soon as their construct is read: the duplicate
      // retuning name is found at the name, before the faulty token after it.
      {"UMSTIMMUNG u = 3 [ ] u x",
       "error 13: Der Umstimmungsname U wurde doppelt benutzt (Zeile 1)"},
      {"LOGIK l TASTE ab = ",
       "error 52: Als Taste eines Ausl\xF6sers wurde kein einzelner "
       "Buchstabe angegeben TASTE AB (Zeile 1)"},
      {"UMSTIMMUNG u(x, x) = ", "error 17: Der Parametername X wurde doppelt benutzt (Zeile 1)"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, parse(row.program)) << "program: " << row.program;
  }
}

// The message of a syntax error in English, as the driver shows it.
std::string parse_english(const std::string& program) {
  Compilation c;
  std::FILE* file = std::tmpfile();
  std::fwrite(program.data(), 1, program.size(), file);
  std::rewind(file);
  c.source_file = file;
  release_syntax_arena(c);
  reset_lexer(c);
  clear_declarations(c);
  std::string out = "compiled";
  try {
    yyparse(c);
  } catch (const CompilerError& e) {
    out = MessageText(e.message(), true);
  }
  std::fclose(file);
  c.source_file = nullptr;
  return out;
}

// A keyword where a name was meant is named, in both languages: the one
// that stands where no keyword may, or a section keyword before the "="
// that follows it. A tone system that lacks its period is reported at its
// own line, wherever the token that did not fit stands.
TEST(Grammar, ReservedWordsAndMissingPeriodsPointAtTheFault) {
  struct Case {
    const char* program;
    const char* german;
    const char* english;
  };
  const Case cases[] = {
      {"INTERVALL o = 2 : 1\nTONSYSTEM\n  root = 60 [ c ] o\n",
       "error 85: ROOT ist ein reserviertes Wort und kann kein Name sein (Zeile 3)",
       "ROOT is a reserved word and cannot be used as a name (line 3)"},
      {"INTERVALL key = 3 : 2",
       "error 85: KEY ist ein reserviertes Wort und kann kein Name sein (Zeile 1)",
       "KEY is a reserved word and cannot be used as a name (line 1)"},
      {"TON c = 440\n  g = c + form\n",
       "error 85: FORM ist ein reserviertes Wort und kann kein Name sein (Zeile 2)",
       "FORM is a reserved word and cannot be used as a name (line 2)"},
      {"LOGIK else TASTE a = [ ]",
       "error 85: ELSE ist ein reserviertes Wort und kann kein Name sein (Zeile 1)",
       "ELSE is a reserved word and cannot be used as a name (line 1)"},
      {"UMSTIMMUNG u(taste) = @+ taste [ ]",
       "error 85: TASTE ist ein reserviertes Wort und kann kein Name sein (Zeile 1)",
       "TASTE is a reserved word and cannot be used as a name (line 1)"},
      // A section keyword as a name opens its section; the "=" after it
      // does not fit.
      {"TONSYSTEM\n  tone = 60 [ c ] o",
       "error 85: TONE ist ein reserviertes Wort und kann kein Name sein (Zeile 2)",
       "TONE is a reserved word and cannot be used as a name (line 2)"},
      // A keyword where a keyword may stand is no name: the usual message.
      {"LOGIK l TASTE = [ ]",
       "error 1: Syntaktischer Fehler, nicht n\xE4her spezifiziert. (Zeile 1)",
       "Syntax error: the text does not fit the language here (line 1)"},
      // A tone system of three lines without a period: its line 3, not the
      // line after the end of the file.
      {"TON c = 440\nTONSYSTEM\n  t = 60 [ c ]\n",
       "error 73: Fehlerhafte Tonsystem- deklaration. (Zeile 3)",
       "A tone system is not written correctly (line 3)"},
      {"TON c = 440\nTONSYSTEM\n  t = 60 [ c ]\n\n\nLOGIK l TASTE a = [ ]",
       "error 73: Fehlerhafte Tonsystem- deklaration. (Zeile 3)",
       "A tone system is not written correctly (line 3)"},
  };
  for (const Case& f : cases) {
    EXPECT_EQ(f.german, parse(f.program)) << f.program;
    EXPECT_EQ(f.english, parse_english(f.program)) << f.program;
  }
}

TEST(Grammar, LongListsDoNotDeepenTheStack) {
  // Left-recursive lists keep the parser stack flat: thousands of
  // declarations and terms parse without the stack growing out of reach.
  std::string program = "INTERVALL o = 2 : 1 k = o";
  for (int i = 0; i < 5000; ++i) program += " + o";
  program += "\nTON";
  for (int i = 0; i < 3000; ++i) program += " t" + std::to_string(i) + " = 440";
  program += "\nUMSTIMMUNG b = {";
  for (int i = 0; i < 5000; ++i) program += " x,";
  program += " x }";
  std::string dump = parse(program);
  EXPECT_EQ(0u, dump.find("intervall O = 2\nintervall K = komplex (1 O) (1 O)"));
  EXPECT_NE(std::string::npos, dump.find("ton T2999 = 440\n"));
}

TEST(Grammar, StackGrowthDoublesUpToTheLimit) {
  // 200, 400, ... 3200, then the limit 4570, where growth ends and the
  // parser gives up (yyparse returns 1, reported as error 1 at line -999).
  std::string sizes;
  long size = kParserInitialDepth;
  for (int step = 0; step < 7; ++step) {
    sizes += std::to_string(size) + " ";
    size = next_parser_stack_size(size);
  }
  EXPECT_EQ("200 400 800 1600 3200 4570 4570 ", sizes);
}

}  // namespace
}  // namespace kvar
