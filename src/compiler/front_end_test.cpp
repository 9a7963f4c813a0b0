// Whole tuning programs through the front end: the parse, the default
// declarations, the evaluation of intervals and tones, and the checks. Each
// case compiles a small program from a file and compares the canonical dump of
// the declaration lists, or the exact text of the error it raises.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "compiler/arena.h"
#include "compiler/compilation.h"
#include "compiler/compile.h"
#include "compiler/declarations.h"
#include "compiler/declarations_dump.h"
#include "compiler/lexer.h"
#include "compiler/messages.h"
#include "compiler/table_generator.h"

namespace kvar {
namespace {

// One file per test and process: ctest runs the tests in parallel processes,
// and other build trees on the machine run the same tests at the same time.
std::string write_file(const std::string& source) {
  // GoogleTest returns null here outside a running test, so this helper may be called only from a
  // test body or from code it calls.
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  // The path depends on the process and the test, not on the call. Two calls in one test give the
  // same path and the second overwrites the first file, so a test must be done with one program
  // before it writes the next.
  std::string path =
      testing::TempDir() + "front_end_" + std::to_string(getpid()) + "_" + test->name() + ".klg";
  // Binary mode keeps line breaks and bytes above 127 exactly as the test wrote them. The stream
  // is flushed and closed by its destructor on return, so the compile reads the complete text.
  std::ofstream file(path, std::ios::binary);
  file << source;
  return path;
}

// Compiles `source` into `c` as the compile step does. Returns the dump of
// the lists, or "error: " and the message when the compile fails.
std::string translate(Compilation& c, const std::string& source) {
  std::string path = write_file(source);
  // The caller may hand in a compilation that has been used before, as one test below does with
  // `second`. The arena and the lexer are therefore put back before the compile starts. Dumps
  // returned earlier are strings of their own and keep their text.
  release_syntax_arena(c);
  reset_lexer(c);
  // The warning is cleared by hand so that a test reading `warning_message` afterwards sees what
  // this compile raised, and an empty text means that it raised none.
  c.warning_message.clear();
  c.last_warning = -1;
  // Only CompilerError is turned into text. Another exception leaves this function and fails the
  // test, so an unexpected failure cannot pass for an expected message.
  try {
    compile_tuning_program(c, path.c_str());
  } catch (const CompilerError&) {
    // The tuning file is closed however the compile ends.
    EXPECT_EQ(c.source_file, nullptr);
    std::remove(path.c_str());
    // Each line of a dump starts with the kind of its list, and none of those words is "error", so
    // this prefix tells a failure from a success without doubt.
    return "error: " + c.fatal_message;
  }
  EXPECT_EQ(c.source_file, nullptr);
  std::remove(path.c_str());
  return dump_declarations(c);
}

// The same in a compilation of its own.
std::string translate(const std::string& source) {
  // The compilation is gone when this returns, which is fine for the text alone. A test that also
  // needs warnings, counts or the lists must use the form that takes its own Compilation.
  Compilation c;
  return translate(c, source);
}

// Three kinds have a default: intervals, tones and instruments. Declaring one record of such a
// kind suppresses the default of that kind only, so the expected dumps below carry whichever of
// these lines the program leaves in place. Tone systems, retunings, harmonies and logics have
// none.
const char* const kDefaults =
    "intervall __TopSecret__ZV__Intervall__ = 1\n"
    "ton __TopSecret__ZV__Ton__ = 440\n"
    "instrument 1 -> 1-16 [0]\n";

// An empty file still counts one read character, because the read that meets the end of the file
// is counted too. The flag of format_declaration_counts chooses between labelled lines and bare
// numbers; the order of the values is the same in both forms. The labels are compared letter by
// letter, including "intervalls;" with its semicolon.
TEST(FrontEnd, EmptyProgramGetsTheDefaultDeclarations) {
  Compilation c;
  EXPECT_EQ(translate(c, ""), kDefaults);
  format_declaration_counts(c, true);
  EXPECT_EQ(c.declaration_counts_first, "  logics: 0\n  tones: 1\n  tunes: 0");
  EXPECT_EQ(c.declaration_counts_second, "  tone systems: 0\n  intervalls; 1\n  read chars: 1");
  format_declaration_counts(c, false);
  EXPECT_EQ(c.declaration_counts_first, "0\n1\n0");
  EXPECT_EQ(c.declaration_counts_second, "0\n1\n1");
}

TEST(FrontEnd, CountsShowTheFullCharacterCount) {
  // A comment of 40000 characters, and the read that meets the end of the file.
  Compilation c;
  // Two quotes and 39998 letters make 40000 characters, and the read at the end makes 40001. That
  // lies above 32767, so a count squeezed into a signed 16-bit number would show up as -25535.
  translate(c, "\"" + std::string(39998, 'x') + "\"");
  format_declaration_counts(c, true);
  EXPECT_EQ(c.declaration_counts_second, "  tone systems: 0\n  intervalls; 1\n  read chars: 40001");
}

TEST(FrontEnd, FileThatCannotBeOpened) {
  // This test does not go through translate, because that helper would create the file first. It
  // repeats the same preparation and then compiles a path whose directory does not exist.
  Compilation c;
  release_syntax_arena(c);
  reset_lexer(c);
  const char* path = "/nonexistent-dir/missing.klg";
  try {
    compile_tuning_program(c, path);
    // FAIL ends the test at once, so the checks of the message below run only when an error was
    // raised.
    FAIL() << "compiled a missing file";
  } catch (const CompilerError& e) {
    EXPECT_EQ(e.nr(), 3);
  }
  // The literal is split after \xF6 because a hex escape takes in every hex digit that follows it,
  // and the next letters are "ff". The same split stands after \xDF before "erhalb" and after \xDC
  // before "berschneidung" further down. The bytes are single-byte Latin-1 letters, not UTF-8.
  EXPECT_EQ(c.fatal_message,
            "Kann Datei nicht \xF6"
            "ffnen: /nonexistent-dir/missing.klg");
  // The error arises before a line has been read, so there is no line to report and the value is
  // -1.
  EXPECT_EQ(GETERRORLINE(&c), -1);
  EXPECT_EQ(c.source_file, nullptr);
}

// Both members are std::string so that a row can be put together from a shared beginning and its
// own ending. `expected` is a whole dump or the text of an error, depending on the table it stands
// in.
struct Case {
  std::string source;
  std::string expected;
};

// Intervals, tones and instruments that the bigger cases share.
const char* const kIntervals = "INTERVALL Oktave = 2 : 1 Quinte = 3 : 2 ";

// Adding intervals multiplies their ratios and subtracting divides them. Oktave - Quinte is 2 /
// 1.5 = 1.33333333333, 2 Quinte - Oktave is 1.5 * 1.5 / 2 = 1.125, and 12 WURZEL 2 is the twelfth
// root of 2. For tones, a - 2 Quinte + Oktave is 440 / 2.25 * 2 = 391.111111111. The dump keeps
// the order of declaration even where a value was computed from a later record, and names come out
// in capitals.
TEST(FrontEnd, ProgramsCompileToTheirDeclarations) {
  // Parameter positions count from 0, so y in d(x, y) prints as Y#1. In a harmony trigger -1
  // stands for a side that was not written and -2 for a key outside the harmony: FORM 2 ~ Moll ~ 7
  // gives -2 and 7, as Moll holds 0, 3 and 7. A number after '#' in the source is hexadecimal, so
  // #91 is 145, and clearing its channel bits leaves 144. A harmony without a reference key prints
  // ".-1".
  const Case cases[] = {
      // Intervals: ratios, roots, expressions in any order of declaration.
      {"INTERVALL Oktave = 2 : 1 Quinte = 3 : 2 Quarte = Oktave - Quinte\n"
       "  Ganzton = 2 Quinte - Oktave Halbton = 12 WURZEL 2",
       "intervall OKTAVE = 2\n"
       "intervall QUINTE = 1.5\n"
       "intervall QUARTE = 1.33333333333\n"
       "intervall GANZTON = 1.125\n"
       "intervall HALBTON = 1.05946309436\n"
       "ton __TopSecret__ZV__Ton__ = 440\n"
       "instrument 1 -> 1-16 [0]\n"},
      {"interval quarte = oktave - quinte ganzton = quinte + quinte - oktave\n"
       "  oktave = 2:1 quinte = 3:2 d = 0.001 : 1",
       "intervall QUARTE = 1.33333333333\n"
       "intervall GANZTON = 1.125\n"
       "intervall OKTAVE = 2\n"
       "intervall QUINTE = 1.5\n"
       "intervall D = 0.001\n"
       "ton __TopSecret__ZV__Ton__ = 440\n"
       "instrument 1 -> 1-16 [0]\n"},
      // Tones: absolute, aliases, expressions, based on tones declared later.
      {"INTERVALL Oktave = 2 : 1 Quinte = 3 : 2\n"
       "TON e = a + Quinte a = 440 b = a c = e - Quinte + Oktave d = a - 2 Quinte + Oktave",
       "intervall OKTAVE = 2\n"
       "intervall QUINTE = 1.5\n"
       "ton E = 660\n"
       "ton A = 440\n"
       "ton B = 440\n"
       "ton C = 880\n"
       "ton D = 391.111111111\n"
       "instrument 1 -> 1-16 [0]\n"},
      // Sections repeat and come in any order; one interval or one tone
      // suppresses its default.
      {"TON a = 440 INTERVALL q = 3 : 2 TON b = a + q INTERVALL o = 2 : 1",
       "intervall Q = 1.5\n"
       "intervall O = 2\n"
       "ton A = 440\n"
       "ton B = 660\n"
       "instrument 1 -> 1-16 [0]\n"},
      // Tone systems: empty positions, anchor keys at both limits, a negated period.
      {"INTERVALL o = 2 : 1 TON a = 440 e = 660\n"
       "TONSYSTEM t = 60 [ a, , e ] o t2 = 24 [ ] - o t3 = 108 [ , a ] 2 o - o",
       "intervall O = 2\n"
       "ton A = 440\n"
       "ton E = 660\n"
       "tonsystem T = 60 [A, , E] (1 O)\n"
       "tonsystem T2 = 24 [] (-1 O)\n"
       "tonsystem T3 = 108 [, A] (2 O) (-1 O)\n"
       "instrument 1 -> 1-16 [0]\n"},
      // Every kind of retuning, with parameters resolved to their numbers.
      {"INTERVALL Oktave = 2 : 1 Quinte = 3 : 2 TON e = 660\n"
       "UMSTIMMUNG\n"
       "  a = 60 [ ]  b(x) = x [ ]  c = @ + 2 [ ]  d(x, y) = @ - y [ ]\n"
       "  c2(x) = @ + x [ ]  d2 = @ - 3 [ ]\n"
       "  e = [ << 12 >> ]  e2(x) = [ << x >> ]\n"
       "  f(n) = [ << @ * n >> ]  f2 = [ << @ / 2 >> ]  f3 = [ << @ + 1 >> ]  f4(n) = [ << @ - n "
       ">> ]\n"
       "  g = [ @, , e + Quinte, @ - Oktave ]  g2 = [ , e ]  g3 = [ e, ]\n"
       "  h = [ ] Oktave  i = [ ] - Oktave  j = [ ] @ + Quinte  k = [ ] @ - Quinte\n"
       "  l(x) = { a, b(x), b(3), MIDIOUT(144, 60) }\n"
       "  m(x) = x { 1 -> a, c  -2 -> b(x)  ANSONSTEN -> c }\n"
       "  n = 3 { 3 -> a }\n"
       "  o = MIDIOUT(144, 60, 100)",
       "intervall OKTAVE = 2\n"
       "intervall QUINTE = 1.5\n"
       "ton E = 660\n"
       "umstimmung A = taste 60\n"
       "umstimmung B(X) = taste X#0\n"
       "umstimmung C = taste @+2\n"
       "umstimmung D(X, Y) = taste @-Y#1\n"
       "umstimmung C2(X) = taste @+X#0\n"
       "umstimmung D2 = taste @-3\n"
       "umstimmung E = breite 12\n"
       "umstimmung E2(X) = breite X#0\n"
       "umstimmung F(N) = breite @*N#0\n"
       "umstimmung F2 = breite @/2\n"
       "umstimmung F3 = breite @+1\n"
       "umstimmung F4(N) = breite @-N#0\n"
       "umstimmung G = toene [@, , E (1 QUINTE), @ (-1 OKTAVE)]\n"
       "umstimmung G2 = toene [, E]\n"
       "umstimmung G3 = toene [E, ]\n"
       "umstimmung H = periode (1 OKTAVE)\n"
       "umstimmung I = periode (-1 OKTAVE)\n"
       "umstimmung J = periode @ (1 QUINTE)\n"
       "umstimmung K = periode @ (-1 QUINTE)\n"
       "umstimmung L(X) = bund {A, B(X#0), B(3), MIDIOUT(144, 60)}\n"
       "umstimmung M(X) = case X#0 {1 -> {A, C}; -2 -> {B(X#0)}; ansonsten -> {C}}\n"
       "umstimmung N = case 3 {3 -> {A}}\n"
       "umstimmung O = midiout (144, 60, 100)\n"
       "instrument 1 -> 1-16 [0]\n"},
      // Harmonies and logics with every kind of trigger. Triggers whose pre- or
      // post-key is no key of the harmony are marked -2; a MIDI trigger's
      // channel bits are cleared; run-time parameters get 0 and 1.
      {"INTERVALL o = 2 : 1 TON c = 261 TONSYSTEM t = 60 [ c ] o\n"
       "UMSTIMMUNG a = 60 [ ] b(x) = @ + x [ ]\n"
       "HARMONIE Dur = { 0, 4, 7 } Moll = { 0, *3, 7 } . 0\n"
       "LOGIK\n"
       "  l1 TASTE a = [ TASTE b -> a  TASTE c -> { b(ABSTAND), b(ZENTRUM), t }  ANSONSTEN -> a ]\n"
       "  l2 Dur = t [ 0 ~ Dur -> a  Dur ~ 7 -> a  4 ~ Dur ~ 7 -> a  9 ~ Dur -> a  Dur ~ 9 -> a\n"
       "               FORM Moll -> b(center)  FORM 2 ~ Moll ~ 7 -> b(distance) ]\n"
       "  l3 MIDIIN(#91, 60) = a [ MIDIIN(144) -> MIDIOUT(60, 1)  ELSE -> l1 ]",
       "intervall O = 2\n"
       "ton C = 261\n"
       "tonsystem T = 60 [C] (1 O)\n"
       "umstimmung A = taste 60\n"
       "umstimmung B(X) = taste @+X#0\n"
       "harmonie DUR = {0, 4, 7} .-1\n"
       "harmonie MOLL = {0, *3, 7} .0\n"
       "logik L1 taste A = [taste B -> {A}; taste C -> {B(ABSTAND#0), B(ZENTRUM#1), T}; "
       "ansonsten -> {A}]\n"
       "logik L2 harmonie -1~DUR~-1 = T [harmonie 0~DUR~-1 -> {A}; harmonie -1~DUR~7 -> {A}; "
       "harmonie 4~DUR~7 -> {A}; harmonie -2~DUR~-1 -> {A}; harmonie -2~DUR~9 -> {A}; "
       "form -1~MOLL~-1 -> {B(CENTER#1)}; form -2~MOLL~7 -> {B(DISTANCE#0)}]\n"
       "logik L3 midiin(144, 60) = A [midiin(144) -> {MIDIOUT(60, 1)}; ansonsten -> {L1}]\n"
       "instrument 1 -> 1-16 [0]\n"},
      // MIDI channels: every form; the range is put in order.
      {"MIDIKANAL 1 -> 2  2 -> 9 - 3  3 -> [4]  4 -> 5 [6]  5 -> 7 - 8 [9]  6 -> [0]",
       "intervall __TopSecret__ZV__Intervall__ = 1\n"
       "ton __TopSecret__ZV__Ton__ = 440\n"
       "instrument 1 -> 2-2 [0]\n"
       "instrument 2 -> 3-9 [0]\n"
       "instrument 3 -> 0-0 [4]\n"
       "instrument 4 -> 5-5 [6]\n"
       "instrument 5 -> 7-8 [9]\n"
       "instrument 6 -> 0-0 [0]\n"},
      // The English keywords.
      {"INTERVAL o = 2 : 1 s = 12 ROOT 2 TONE a = 440 b = a + s\n"
       "TONESYSTEM t = 60 [ a, b ] o\n"
       "RETUNING u = [ b, @ ] v(x) = x { 1 -> t ELSE -> u }\n"
       "PATTERN p = { 0, 7 }\n"
       "LOGIC l KEY x = u [ SHIFTED p -> v(1)  KEY y -> t ]\n"
       "MIDICHANNEL 1 -> 1 - 16",
       "intervall O = 2\n"
       "intervall S = 1.05946309436\n"
       "ton A = 440\n"
       "ton B = 466.163761518\n"
       "tonsystem T = 60 [A, B] (1 O)\n"
       "umstimmung U = toene [B, @]\n"
       "umstimmung V(X) = case X#0 {1 -> {T}; ansonsten -> {U}}\n"
       "harmonie P = {0, 7} .-1\n"
       "logik L taste X = U [form -1~P~-1 -> {V(1)}; taste Y -> {T}]\n"
       "instrument 1 -> 1-16 [0]\n"},
  };
  // Each row gets a new compilation, so the rows do not depend on their order. EXPECT lets the
  // remaining rows run after a mismatch, and the source is printed to show which row it was.
  for (const Case& f : cases) EXPECT_EQ(translate(f.source), f.expected) << f.source;
}

TEST(FrontEnd, SemanticErrorsRaiseTheirMessage) {
  // A std::string is needed here because two literals cannot be joined with +.
  const std::string iv = kIntervals;
  // This beginning adds one tone and one tone system, for the rows that need something callable
  // which takes no parameters.
  const std::string tsys = iv + "TON a = 440 TONSYSTEM t1 = 60 [ a ] Oktave ";
  // Several rows hold more than one error and fix which is reported first. An undeclared interval
  // comes before a cycle, and a cycle before a value out of range, as evaluate_intervals works in
  // that order. For tones the cycle comes before an unknown interval, since the terms are valued
  // last. A doubled case label or ANSONSTEN comes before an unknown name in its branch. In a cycle
  // the first name is the declaration whose reference closes it: c calls d, d calls e, e calls c
  // gives "E und C".
  const Case cases[] = {
      // Declarations.
      {"INTERVALL a = 2 : 1 TON x = 1 INTERVALL a = 3 : 2",
       "Der Intervallname A wurde doppelt benutzt (Zeile 1)"},
      {"TON a = 1 a = 2", "Der Tonname A wurde doppelt benutzt (Zeile 1)"},
      {"INTERVALL o = 2 : 1 TONSYSTEM t = 60 [ ] o t = 61 [ ] o",
       "Der Tonsystemname T wurde doppelt benutzt (Zeile 1)"},
      {"UMSTIMMUNG u = 1 [ ] u = 2 [ ]", "Der Umstimmungsname U wurde doppelt benutzt (Zeile 1)"},
      {"HARMONIE h = { 1 } h = { 2 }", "Der Harmoniename H wurde doppelt benutzt (Zeile 1)"},
      {"LOGIK l TASTE a = [ ] l TASTE b = [ ]", "Der Logikname L wurde doppelt benutzt (Zeile 1)"},
      {"UMSTIMMUNG u(x, x) = x [ ]", "Der Parametername X wurde doppelt benutzt (Zeile 1)"},
      {"MIDIKANAL 1 -> 1 1 -> 2", "Das MIDI-Instrument 1 wurde doppelt benutzt (Zeile 1)"},
      {"UMSTIMMUNG u(x) = [ << @ + y >> ]", "Unbekannter Parametername: Y in U (Zeile 1)"},
      {"UMSTIMMUNG v = 1 [ ] u(x) = { v(y) }", "Unbekannter Parametername: Y in U (Zeile 1)"},
      {"UMSTIMMUNG v = 1 [ ] u(x) = x { 1 -> v  2 -> v(z) }",
       "Unbekannter Parametername: Z in U (Zeile 1)"},
      {"UMSTIMMUNG u(x) = y { 1 -> u }", "Unbekannter Parametername: Y in U (Zeile 1)"},
      {"MIDIKANAL 17 -> 1", "MIDI-Kanal ung\xFCltig (zul\xE4ssig: 1 bis 16) (Zeile 1)"},
      {"MIDIKANAL 1 -> [17]", "MIDI-Kanal ung\xFCltig (zul\xE4ssig: 1 bis 16) (Zeile 1)"},
      {"MIDIKANAL 1 -> 0 - 5", "MIDI-Kanal ung\xFCltig (zul\xE4ssig: 1 bis 16) (Zeile 1)"},
      {"MIDIKANAL 0 -> 1", "MIDI-Kanal ung\xFCltig (zul\xE4ssig: 1 bis 16) (Zeile 1)"},
      {"INTERVALL a = 1 : 2000", "Unzul\xE4ssiger Wert von Intervall A (Zeile 1)"},
      {"LOGIK l TASTE ab = [ ]",
       "Als Taste eines Ausl\xF6sers wurde kein einzelner Buchstabe angegeben TASTE AB (Zeile 1)"},
      // Limits of the run-time records.
      {"HARMONIE h = { 0, 72 }", "Unzul\xE4ssiger Wert in H (Zeile 1)"},
      {"HARMONIE h = { #FFFF }", "Unzul\xE4ssiger Wert in H (Zeile 1)"},
      // Evaluation.
      {"INTERVALL a = b", "Unbekanntes Intervall: B (Zeile 1)"},
      {"INTERVALL a = b b = a",
       "Die Intervalle B und A h\xE4ngen gegenseitig voneinander ab (Zeile 1)"},
      {"INTERVALL a = a", "Die Intervalle A und A h\xE4ngen gegenseitig voneinander ab (Zeile 1)"},
      {"INTERVALL x = y c = d d = c", "Unbekanntes Intervall: Y (Zeile 1)"},
      {"INTERVALL a = #FFFE : 1 b = a", "Unzul\xE4ssiger Wert von Intervall A (Zeile 1)"},
      {"INTERVALL c = d d = c a = #FFFE : 1 b = a",
       "Die Intervalle D und C h\xE4ngen gegenseitig voneinander ab (Zeile 1)"},
      {"TON a = 440 e = a + x", "Unbekanntes Intervall: X (Zeile 1)"},
      {iv + "TON e = f + Quinte", "Unbekannter Ton: F (Zeile 1)"},
      {"TON a = b b = a", "Die T\xF6ne B und A h\xE4ngen gegenseitig voneinander ab (Zeile 1)"},
      {"TON a = b + x b = a", "Die T\xF6ne B und A h\xE4ngen gegenseitig voneinander ab (Zeile 1)"},
      {"INTERVALL n = #FFFE : 1 TON a = 440 b = a + n",
       "Unzul\xE4ssiger Wert von Intervall N (Zeile 1)"},
      // Tone systems.
      {"TONSYSTEM t = 60 [ ] o", "Unbekanntes Intervall: O (in T) (Zeile 1)"},
      {iv + "TONSYSTEM t = 23 [ ] Oktave",
       "Taste 23 liegt au\xDF"
       "erhalb des Wertebereichs 24..108 (in Tonsystem T) (Zeile 1)"},
      {iv + "TONSYSTEM t = 109 [ ] Oktave",
       "Taste 109 liegt au\xDF"
       "erhalb des Wertebereichs 24..108 (in Tonsystem T) (Zeile 1)"},
      {iv + "TON a = 440 TONSYSTEM t = 60 [ a, , x ] Oktave",
       "Unbekannter Ton: X (in Tonsystem T) (Zeile 1)"},
      // Retunings.
      {iv + "UMSTIMMUNG u = [ @, y + Quinte ]", "Unbekannter Ton: Y (in Umstimmung U) (Zeile 1)"},
      {iv + "UMSTIMMUNG u = [ @ + Terz ]", "Unbekanntes Intervall: TERZ (in U) (Zeile 1)"},
      {"UMSTIMMUNG u = [ ] @ + q", "Unbekanntes Intervall: Q (in U) (Zeile 1)"},
      {"UMSTIMMUNG u = [ ] - q", "Unbekanntes Intervall: Q (in U) (Zeile 1)"},
      {"UMSTIMMUNG b = { q }", "Unbekannte Umstimmung: Q (in Umstimmung B) (Zeile 1)"},
      {"UMSTIMMUNG r(x) = x [ ] b = { r }",
       "In Umstimmungsbund/case B stimmen in Umstimmung R die Parameter nicht (Zeile 1)"},
      {tsys + "UMSTIMMUNG b = { t1(3) }",
       "in Umstimmungsbund B ist der Aufruf T1 nicht parameterlos (Zeile 1)"},
      {"LOGIK l TASTE a = [ ] UMSTIMMUNG b = { l(1) }",
       "in Umstimmungsbund B ist der Aufruf L nicht parameterlos (Zeile 1)"},
      {tsys + "UMSTIMMUNG u = 1 { 1 -> t1(3) }",
       "in Umstimmungs_case U ist der Aufruf T1 nicht parameterlos (Zeile 1)"},
      {"UMSTIMMUNG a = 1 [ ] u = 1 { 1 -> a  2 -> a  1 -> a }",
       "Die Alternative 1 ist doppelt in U (Zeile 1)"},
      {"UMSTIMMUNG a = 1 [ ] u = 1 { -3 -> a  ANSONSTEN -> a  -3 -> a }",
       "Die Alternative -3 ist doppelt in U (Zeile 1)"},
      {"UMSTIMMUNG a = 1 [ ] u = 1 { ANSONSTEN -> a  ANSONSTEN -> a }",
       "Mehr als ein ANSONSTEN in Umstimmung U (Zeile 1)"},
      {"UMSTIMMUNG a = 1 [ ] u = 1 { ANSONSTEN -> a  ANSONSTEN -> q }",
       "Mehr als ein ANSONSTEN in Umstimmung U (Zeile 1)"},
      {"UMSTIMMUNG u = 1 { 1 -> q  1 -> q }", "Die Alternative 1 ist doppelt in U (Zeile 1)"},
      // Call cycles.
      {"UMSTIMMUNG u = { v } v = { u }",
       "Die Umstimmungen/Logiken V und U h\xE4ngen gegenseitig voneinander ab (Zeile 1)"},
      {"UMSTIMMUNG u = { u }",
       "Die Umstimmungen/Logiken U und U h\xE4ngen gegenseitig voneinander ab (Zeile 1)"},
      {"UMSTIMMUNG r = { l } LOGIK l TASTE a = r [ ]",
       "Die Umstimmungen/Logiken L und R h\xE4ngen gegenseitig voneinander ab (Zeile 1)"},
      {"UMSTIMMUNG c = 1 { 1 -> d } d = { e } e = { c }",
       "Die Umstimmungen/Logiken E und C h\xE4ngen gegenseitig voneinander ab (Zeile 1)"},
      // Logics.
      {"LOGIK l Dur = [ ]", "Unbekannte Harmonie: DUR (in Logik L) (Zeile 1)"},
      {"HARMONIE d = { 0 } LOGIK l TASTE a = [ FORM 1 ~ x -> l ]",
       "Unbekannte Harmonie: X (in Logik L) (Zeile 1)"},
      {"LOGIK l ANSONSTEN = [ ]", "Logik L darf nicht mit ANSONSTEN aufgerufen werden (Zeile 1)"},
      {"LOGIK l TASTE a = x [ ]", "Unbekannte Einstimmung: X (in Logik L) (Zeile 1)"},
      {"UMSTIMMUNG r(x) = x [ ] LOGIK l TASTE a = r [ ]",
       "In Logik L ist die Einstimmung R nicht parameterlos (Zeile 1)"},
      {"UMSTIMMUNG u = 1 [ ] LOGIK l TASTE a = [ ANSONSTEN -> u  ELSE -> u ]",
       "Mehr als ein ANSONSTEN-Ausl\xF6ser in Logik L (Zeile 1)"},
      {"LOGIK l TASTE a = [ TASTE b -> x ]", "Unbekannte Aktion: X (in Logik L) (Zeile 1)"},
      {"UMSTIMMUNG u(x) = x [ ] LOGIK l TASTE a = [ TASTE b -> u(HOEHE) ]",
       "Unbekannter Parameter: HOEHE (in Aufruf U von Logik L) (Zeile 1)"},
      {"UMSTIMMUNG r(x, y) = x [ ] LOGIK l TASTE a = [ TASTE b -> r(1) ]",
       "In Logik L stimmt die Parameter- anzahl von R nicht (Zeile 1)"},
      {tsys + "LOGIK l TASTE a = [ TASTE b -> t1(ABSTAND) ]",
       "In Logik L stimmt die Parameter- anzahl von T1 nicht (Zeile 1)"},
      {"LOGIK k TASTE z = [ ] l TASTE a = [ TASTE b -> k(1) ]",
       "In Logik L stimmt die Parameter- anzahl von K nicht (Zeile 1)"},
      {"LOGIK l MIDIIN(60) = [ ]",
       "Unzul\xE4ssiger MIDI-Code in Logik L (erwarte Statusbyte) (Zeile 1)"},
      {"LOGIK l MIDIIN(256) = [ ]",
       "Unzul\xE4ssiger MIDI-Code in Logik L (erwarte Statusbyte) (Zeile 1)"},
      {"LOGIK l TASTE a = [ MIDIIN(144, 128) -> l ]",
       "Unzul\xE4ssiger MIDI-Code in Logik L (erwarte Datenbyte) (Zeile 1)"},
      {"LOGIK l TASTE a = [ TASTE b -> MIDIOUT(144, 300) ]",
       "Unzul\xE4ssiger MIDI-Code in Logik L (erwarte Byte 0..255) (Zeile 1)"},
      {"LOGIK l TASTE a = [ TASTE b -> MIDIOUT(#FFFF) ]",
       "Unzul\xE4ssiger MIDI-Code in Logik L (erwarte Byte 0..255) (Zeile 1)"},
  };
  // The table holds the bare messages; the prefix added by translate is joined on here.
  for (const Case& f : cases) EXPECT_EQ(translate(f.source), "error: " + f.expected) << f.source;
}

// An error about a declaration carries the line of the declaration's name,
// not the line the parser had read on to (the token after it can stand on a
// later line); errors with their own line in the text carry that line.
TEST(FrontEnd, ErrorsAboutADeclarationKeepItsLine) {
  // `nr` is the number of the message and `line` the line carried by the exception. Checking them
  // apart from the text keeps this test independent of the wording.
  struct Row {
    const char* source;
    int nr;
    int line;
  };
  const Row cases[] = {
      {"TON\n  a = 1\n  a = 2\n", 11, 3},
      {"INTERVALL\n\n  a = 1 : 2000\n", 46, 3},
      {"INTERVALL o = 2 : 1\nTON a = 440\nTONSYSTEM\n  t = 60 [ a, b ] o\n  u = 60 [ ] o\n", 33, 4},
      {"INTERVALL o = 2 : 1\nTONSYSTEM\n  t = 20 [ ] o\n", 47, 3},
      {"UMSTIMMUNG\n  u = 1 [ ]\n\n  v(x) = [ << @ + y >> ]\n", 31, 4},
      {"UMSTIMMUNG\n  u = { v }\n", 36, 2},
      {"LOGIK\n  l TASTE a = [\n    TASTE b -> x ]\n", 38, 2},
      {"TON\n  a = b\n  b = a\n", 65, 3},
      {"UMSTIMMUNG\n  u = { v }\n  v = { u }\n", 66, 3},
      // The syntax error names its own line; the lexer's error too.
      {"TON\n  a = 440\n  b ; c\n", 1, 3},
      {"TON a = 440\n$", 2, 2},
  };
  for (const Row& f : cases) {
    // The rows are compiled directly and not through translate, because translate returns only
    // text and the number and line are read from the exception.
    std::string path = write_file(f.source);
    Compilation c;
    release_syntax_arena(c);
    reset_lexer(c);
    try {
      compile_tuning_program(c, path.c_str());
      // ADD_FAILURE records the failure and goes on. FAIL would leave the test here, so the file
      // would stay behind and the later rows would not run.
      ADD_FAILURE() << "compiled: " << f.source;
    } catch (const CompilerError& e) {
      EXPECT_EQ(f.nr, e.nr()) << f.source << "\n" << e.what();
      EXPECT_EQ(f.line, e.line()) << f.source << "\n" << e.what();
    }
    std::remove(path.c_str());
  }
}

// Every error about a declaration names its line in both languages, the
// errors the builders, the evaluation and the table generator raise
// included: the German text ends with "(Zeile N)" as the English one with
// "(line N)". A tone whose frequency is not a positive finite number is
// such an error too.
TEST(FrontEnd, ErrorsAboutADeclarationNameItsLineInBothLanguages) {
  // `tables` marks programs that pass the compile and are refused only by the table generator. The
  // two texts are the same error in each language, so a row also ties the two wordings to the same
  // names, values and line.
  const struct {
    const char* source;
    bool tables;  // found when the tables are generated
    const char* german;
    const char* english;
  } cases[] = {
      {"TON\n  c = 261.6\n  f = c + QUART\n", false, "Unbekanntes Intervall: QUART (Zeile 3)",
       "Unknown interval: QUART (line 3)"},
      {"INTERVALL\n  o = 2 : 1\nTON\n  c = 0\n", false,
       "Die Frequenz des Tons C ist keine positive endliche Zahl: 0 Hz (Zeile 4)",
       "The tone C has a frequency of 0 Hz; a tone needs a finite frequency above 0 Hz (line 4)"},
      {"INTERVALL o = 2 : 1\nTON\n  c = 1\n  d = c - 2000 o\n", false,
       "Die Frequenz des Tons D ist keine positive endliche Zahl: 0 Hz (Zeile 4)",
       "The tone D has a frequency of 0 Hz; a tone needs a finite frequency above 0 Hz (line 4)"},
      {"MIDIKANAL\n  1 -> 1\n  1 -> 2\n", false,
       "Das MIDI-Instrument 1 wurde doppelt benutzt (Zeile 3)",
       "The MIDI instrument 1 is declared twice (line 3)"},
      {"MIDIKANAL\n\n  17 -> 1\n", false,
       "MIDI-Kanal ung\xFCltig (zul\xE4ssig: 1 bis 16) (Zeile 3)",
       "Invalid MIDI channel (channels are 1 to 16) (line 3)"},
      {"LOGIK\n  l TASTE ab = [ ]\n", false,
       "Als Taste eines Ausl\xF6sers wurde kein einzelner Buchstabe angegeben TASTE AB (Zeile 2)",
       "A key trigger must be a single character: KEY AB (line 2)"},
      {"UMSTIMMUNG\n  u(x,\n    x) = x [ ]\n", false,
       "Der Parametername X wurde doppelt benutzt (Zeile 3)",
       "The parameter name X is used twice (line 3)"},
      {"INTERVALL\n  a = 3 : b\n", false,
       "Fehlerhafte Intervall- deklaration in Intervall A. (Zeile 2)",
       "The interval A is not written correctly (line 2)"},
      {"INTERVALL o = 2 : 1\nTON\n  c = 20000\nTONSYSTEM\n  t = 60 [ c ] o\nLOGIK l TASTE a = t [ "
       "]\n",
       true, "Unzul\xE4ssiger Wert in C (Zeile 3)", "A value out of range in C (line 3)"},
      {"INTERVALL o = 2 : 1\nTON c = 440\nTONSYSTEM\n  t = 60 [ c ] 200 o\nLOGIK l TASTE a = t [ "
       "]\n",
       true, "Unzul\xE4ssiger Wert in T (Zeile 4)", "A value out of range in T (line 4)"},
  };
  for (const auto& f : cases) {
    std::string path = write_file(f.source);
    Compilation c;
    release_syntax_arena(c);
    reset_lexer(c);
    try {
      compile_tuning_program(c, path.c_str());
      // The generator works on the lists of a finished compile, so it stands after the compile and
      // inside the same try; an error of either step reaches the same checks.
      if (f.tables) generate_retuning_tables(c);
      ADD_FAILURE() << "compiled: " << f.source;
    } catch (const CompilerError& e) {
      // The exception and the compilation must carry the same German text. The English one is
      // formed from the message in the exception, so it needs no second compile.
      EXPECT_EQ(f.german, std::string(e.what())) << f.source;
      EXPECT_EQ(f.german, c.fatal_message) << f.source;
      EXPECT_EQ(f.english, MessageText(e.message(), true)) << f.source;
    }
    std::remove(path.c_str());
  }
}

// Positions of a period: 72 are what a run-time tone system holds; one more is
// refused instead of being written past its end.
// NAME = SCALA <file> [KBM <file>] and NAME = TUN <file>: the names are kept as written, blanks
// and line breaks may generation before "<", and without "<" the words are
// names like any other.
TEST(FrontEnd, ScalaToneSystems) {
  // The files named in these programs are not created by the test, and the programs still compile,
  // so this step depends on the names alone. A line break inside the brackets and an empty pair of
  // brackets are both refused, and KBM may follow SCALA but not TUN. The system X uses the same
  // words as a tone, a position and an interval, which shows that they are not reserved.
  const Case cases[] = {
      {"TONSYSTEM mt = SCALA <Scales/Mean tone.scl>\n"
       "  w = scala\n  <../w.v2.scl> kbm <\"w\".kbm>\n"
       "  x = 60 [ scala, kbm ] scala\n"
       "TON scala = 440 kbm = 550 INTERVALL scala = 2 : 1\n"
       "LOGIK l TASTE m = mt [ TASTE w -> w ]",
       "intervall SCALA = 2\n"
       "ton SCALA = 440\n"
       "ton KBM = 550\n"
       "tonsystem MT = scala <Scales/Mean tone.scl>\n"
       "tonsystem W = scala <../w.v2.scl> kbm <\"w\".kbm>\n"
       "tonsystem X = 60 [SCALA, KBM] (1 SCALA)\n"
       "logik L taste M = MT [taste W -> {W}]\n"
       "instrument 1 -> 1-16 [0]\n"},
      {"TONSYSTEM mt = SCALA <a.scl\n> ", "error: Fehlerhafte Tonsystem- deklaration. (Zeile 1)"},
      {"TONSYSTEM mt = SCALA <>", "error: Fehlerhafte Tonsystem- deklaration. (Zeile 1)"},
      {"TONSYSTEM mt = SCALA <a.scl> mt = SCALA <b.scl>",
       "error: Der Tonsystemname MT wurde doppelt benutzt (Zeile 1)"},
      // NAME = TUN <file>: an AnaMark tuning, in the same shape.
      {"TONSYSTEM a = TUN <Tunings/A 440.tun>\n  b = tun\n  <../b.tun>\n"
       "  c = 60 [ tun ] tun\nTON tun = 440 INTERVALL tun = 2 : 1",
       "intervall TUN = 2\n"
       "ton TUN = 440\n"
       "tonsystem A = tun <Tunings/A 440.tun>\n"
       "tonsystem B = tun <../b.tun>\n"
       "tonsystem C = 60 [TUN] (1 TUN)\n"
       "instrument 1 -> 1-16 [0]\n"},
      {"TONSYSTEM a = TUN <a.tun> KBM <a.kbm>",
       "error: Syntaktischer Fehler, nicht n\xE4her spezifiziert. (Zeile 1)"},
      {"TONSYSTEM a = SCALA <a.scl> a = TUN <b.tun>",
       "error: Der Tonsystemname A wurde doppelt benutzt (Zeile 1)"},
  };
  // This table mixes dumps and errors, so its error rows carry the prefix themselves and nothing
  // is added here.
  for (const Case& f : cases) EXPECT_EQ(translate(f.source), f.expected) << f.source;
}

TEST(FrontEnd, PeriodsHoldAtMostSeventyTwoPositions) {
  // Commas separate positions, so n positions need n - 1 commas: 72 gives 71 commas and 73 gives
  // 72. The positions are all empty, so no tones have to be declared.
  auto positions_text = [](int n) {
    std::string s;
    for (int i = 1; i < n; ++i) s += ',';
    return s;
  };
  const std::string iv = "INTERVALL o = 2 : 1 ";
  // rfind with position 0 looks for the word at the very start of the text only, so npos means
  // that the compile succeeded. The tests below use the same form.
  EXPECT_EQ(translate(iv + "TONSYSTEM t = 60 [" + positions_text(72) + "] o").rfind("error", 0),
            std::string::npos);
  EXPECT_EQ(translate(iv + "TONSYSTEM t = 60 [" + positions_text(73) + "] o"),
            "error: Unzul\xE4ssiger Wert in T (Zeile 1)");
  // A retuning that changes tones holds the same number of positions as a tone system, so both
  // limits are tried at 72 and at 73.
  EXPECT_EQ(translate("UMSTIMMUNG u = [" + positions_text(72) + "]").rfind("error", 0),
            std::string::npos);
  EXPECT_EQ(translate("UMSTIMMUNG u = [" + positions_text(73) + "]"),
            "error: Unzul\xE4ssiger Wert in U (Zeile 1)");
  // The keys of a harmony count from 0, so 71 is the last one that fits 72 positions. The table of
  // semantic errors holds the other side of the limit, key 72.
  EXPECT_EQ(translate("HARMONIE h = { 0, 71 }"),
            std::string("intervall __TopSecret__ZV__Intervall__ = 1\n"
                        "ton __TopSecret__ZV__Ton__ = 440\n"
                        "harmonie H = {0, 71} .-1\n"
                        "instrument 1 -> 1-16 [0]\n"));
}

// Warnings are never shown, but the last one raised is kept.
TEST(FrontEnd, WarningsOfTheCheck) {
  // These programs compile, so a warning does not stop the compile. An empty expectation means
  // that no warning was raised. One instrument on channels 1 - 8 draws a warning, but together
  // with a second on 9 - 16 it draws none. Ranges 1 - 8 and 5 - 16 share channels 5 to 8, and the
  // message names the two instruments in the order of their declaration.
  const Case cases[] = {
      {"LOGIK l MIDIIN(#91) = [ ]",
       "MIDI-Ausl\xF6ser in Logik L beginnt nicht mit Kanal 0- Statusbyte. Wert wurde korrigiert!"},
      {"LOGIK l TASTE a = [ TASTE b -> MIDIOUT(60, 1) ]",
       "MIDI-Ausl\xF6ser in Logik L beginnt nicht mit Kanal 0- Statusbyte. Wert wurde korrigiert!"},
      {"HARMONIE d = { 0 } LOGIK l TASTE a = [ 7 ~ d -> l ]",
       "Unm\xF6glicher Harmonieausl\xF6ser in Logik L"},
      {"INTERVALL o = 2 : 1 TONSYSTEM x = 60 [ ] o LOGIK l TASTE a = [ TASTE b -> x ]", ""},
      {"INTERVALL o = 2 : 1 TONSYSTEM x = 60 [ ] o LOGIK x TASTE a = [ ] l TASTE a = [ TASTE b -> "
       "x ]",
       "Mehrdeutiger Ausl\xF6ser X in Logik L"},
      {"LOGIK l TASTE a = [ ANSONSTEN -> l  TASTE b -> l ]",
       "Ausl\xF6ser ANSONSTEN ist nicht der letzte in Logik L"},
      {"MIDIKANAL 1 -> 1 - 8", "Verschwendung bei der Kanalzuordnung"},
      {"MIDIKANAL 1 -> 1 - 8  2 -> 5 - 16",
       "Echte \xDC"
       "berschneidung bei der MIDI-Zuordnung: Kan\xE4le 1 und 2"},
      {"MIDIKANAL 2 -> 5 - 16  1 -> 1 - 8",
       "Echte \xDC"
       "berschneidung bei der MIDI-Zuordnung: Kan\xE4le 2 und 1"},
      {"MIDIKANAL 1 -> 1 - 8  2 -> 9 - 16", ""},
  };
  for (const Case& f : cases) {
    // The compilation is kept in the loop because its warning is read after the compile; the short
    // form of translate would have destroyed it by then.
    Compilation c;
    EXPECT_EQ(translate(c, f.source).rfind("error", 0), std::string::npos) << f.source;
    EXPECT_EQ(c.warning_message, f.expected) << f.source;
  }
}

// Long dependency chains: every interval, tone and retuning built from the two
// before it. Nothing is bounded by 255 declarations.
TEST(FrontEnd, LongChainsOfDeclarations) {
  // The recipes are chosen so that values stay put however long the chain is. I2 = 2 I1 - I0 is 2
  // * 2 / 2 = 2, and so on up to I599. T1 = T0 + I1 - I0 is 440 * 2 / 2 = 440. Powers of two are
  // exact in a double, so no rounding builds up and the last records can be compared as text.
  const int n = 600;
  std::string s = "INTERVALL I0 = 2 : 1 I1 = 2 : 1\n";
  for (int k = 2; k < n; ++k)
    s += "I" + std::to_string(k) + " = 2 I" + std::to_string(k - 1) + " - I" +
         std::to_string(k - 2) + "\n";
  s += "TON T0 = 440\n";
  for (int k = 1; k < n; ++k)
    s += "T" + std::to_string(k) + " = T" + std::to_string(k - 1) + " + I" + std::to_string(k) +
         " - I" + std::to_string(k - 1) + "\n";
  s += "UMSTIMMUNG U0 = 60 [ ] U1 = { U0 }\n";
  // Each retuning calls the two before it, so the number of different call paths grows like the
  // Fibonacci numbers. A check that followed each path anew would not finish in useful time; one
  // that remembers visited declarations handles 600 of them easily.
  for (int k = 2; k < n; ++k)
    s += "U" + std::to_string(k) + " = { U" + std::to_string(k - 1) + ", U" +
         std::to_string(k - 2) + " }\n";
  // The logic starts with the last retuning and so reaches the whole chain. The cycle below
  // depends on this.
  s += "LOGIK L0 TASTE a = U" + std::to_string(n - 1) + " [ ]\n";
  Compilation c;
  std::string dump = translate(c, s);
  // The dump is printed on failure, since it then holds the error message. ASSERT stops here,
  // because the searches below would only repeat the same failure.
  ASSERT_EQ(dump.rfind("error", 0), std::string::npos) << dump;
  EXPECT_NE(dump.find("intervall I599 = 2\n"), std::string::npos);
  EXPECT_NE(dump.find("ton T599 = 440\n"), std::string::npos);
  EXPECT_NE(dump.find("umstimmung U599 = bund {U598, U597}\n"), std::string::npos);
  format_declaration_counts(c, true);
  EXPECT_EQ(c.declaration_counts_first, "  logics: 1\n  tones: 600\n  tunes: 600");

  // A cycle closed at the far end is found, naming the two declarations.
  std::string cyclic = s;
  cyclic.replace(cyclic.find("U0 = 60 [ ]"), 11, "U0 = { L0 }");
  EXPECT_EQ(translate(cyclic),
            "error: Die Umstimmungen/Logiken U1 und U0 h\xE4ngen gegenseitig voneinander ab (Zeile "
            "1200)");
}

// Duplicate names and lookups in lists far longer than a few declarations,
// first, middle and last of each list; and a compile after another, whose
// names must be unknown to it.
TEST(FrontEnd, NamesInLongLists) {
  const int n = 100;
  // The pattern is written n times, with each '#' replaced by the number of the copy. The digits
  // put in contain no '#', so the inner loop ends. "S# = 60 [ T# ] I#" becomes "S7 = 60 [ T7 ] I7"
  // for the eighth copy.
  auto sequence = [n](const std::string& head, const std::string& pattern) {
    std::string s = head;
    for (int k = 0; k < n; ++k) {
      std::string d = pattern;
      for (size_t at; (at = d.find('#')) != std::string::npos;) d.replace(at, 1, std::to_string(k));
      s += d;
    }
    return s;
  };
  const std::string iv = sequence("INTERVALL ", "I# = 2 : 1\n");
  const std::string to = sequence("TON ", "T# = 440\n");
  const std::string ts = sequence("TONSYSTEM ", "S# = 60 [ T# ] I#\n");
  const std::string re = sequence("UMSTIMMUNG ", "U# = 60 [ ]\n");
  const std::string pa = sequence("HARMONIE ", "H# = { 0, 4, 7 }\n");
  const std::string lo = sequence("LOGIK ", "L# TASTE a = U# [ ]\n");
  const std::string all = iv + to + ts + re + pa + lo;
  // The repeated names are the first, a middle and the last of their lists, so a lookup that
  // misses either end of a long list is noticed.
  const Case cases[] = {
      {iv + "I0 = 3 : 2", "Der Intervallname I0 wurde doppelt benutzt (Zeile 101)"},
      {iv + "I50 = 3 : 2", "Der Intervallname I50 wurde doppelt benutzt (Zeile 101)"},
      {iv + "I99 = 3 : 2", "Der Intervallname I99 wurde doppelt benutzt (Zeile 101)"},
      {to + "T0 = 1", "Der Tonname T0 wurde doppelt benutzt (Zeile 101)"},
      {to + "T99 = 1", "Der Tonname T99 wurde doppelt benutzt (Zeile 101)"},
      {iv + to + ts + "S0 = 61 [ ] I0", "Der Tonsystemname S0 wurde doppelt benutzt (Zeile 301)"},
      {re + "U99 = 1 [ ]", "Der Umstimmungsname U99 wurde doppelt benutzt (Zeile 101)"},
      {pa + "H42 = { 1 }", "Der Harmoniename H42 wurde doppelt benutzt (Zeile 101)"},
      {re + lo + "L0 TASTE b = [ ]", "Der Logikname L0 wurde doppelt benutzt (Zeile 201)"},
      {all + "UMSTIMMUNG x = [ ] - Q", "Unbekanntes Intervall: Q (in X) (Zeile 601)"},
      {all + "UMSTIMMUNG x = [ ] - I99 y = { U0, L99, S50, Q }",
       "Unbekannte Umstimmung: Q (in Umstimmung Y) (Zeile 601)"},
  };
  for (const Case& f : cases) EXPECT_EQ(translate(f.source), "error: " + f.expected) << f.expected;

  // The added tone and retuning refer to the last entries of the lists, and the retuning mixes a
  // logic, a tone system and a retuning in one bundle. The dump must show the three calls in the
  // order they were written.
  std::string dump = translate(all + "TON x = T99 + I99 - I0 UMSTIMMUNG x = { L99, S99, U99 }");
  ASSERT_EQ(dump.rfind("error", 0), std::string::npos) << dump;
  EXPECT_NE(dump.find("umstimmung X = bund {L99, S99, U99}\n"), std::string::npos);
  // The next compile knows none of these names.
  EXPECT_EQ(translate(sequence("INTERVALL ", "J# = 2 : 1\n") + "UMSTIMMUNG x = [ ] - I5"),
            "error: Unbekanntes Intervall: I5 (in X) (Zeile 101)");
  // The blocks now use the letters J and V, so I5 and U5 exist only in the programs compiled
  // before. Finding one of them would mean that names outlive their compile.
  EXPECT_EQ(translate(sequence("UMSTIMMUNG ", "V# = 60 [ ]\n") + "x = { U5 }"),
            "error: Unbekannte Umstimmung: U5 (in Umstimmung X) (Zeile 101)");
}

// Each compile owns its state: two threads compiling two different programs
// at once, each many times over, get what one compile after the other gets,
// the failing one its message included.
// Each compile reads and writes only the compilation it is handed: two of
// them alive in one thread keep their own programs, messages and counts,
// whatever the other compiles or fails to compile.
TEST(FrontEnd, CompilationsInOneThreadKeepTheirOwnPrograms) {
  // Both compilations live to the end of the test, and `first` is compiled once, before `second`
  // does anything. Its later dumps can differ from `program` only if work on `second` changed it.
  Compilation first;
  Compilation second;
  const std::string program = translate(first, "INTERVALL o = 2 : 1\nTON a = 440  b = a + o\n");
  ASSERT_EQ(program.rfind("error", 0), std::string::npos) << program;
  EXPECT_EQ(translate(second, "TON x = 300  y = x - q\n"),
            "error: Unbekanntes Intervall: Q (Zeile 1)");
  // The lists of `first` are read again after `second` has failed, and its message must still be
  // empty.
  EXPECT_EQ(dump_declarations(first), program);
  EXPECT_EQ(first.fatal_message, "");
  // `second` is used again after its failure. The program declares no interval, so the default one
  // must be back, with nothing left over from the failed attempt.
  EXPECT_EQ(translate(second, "TON x = 300\n"),
            "intervall __TopSecret__ZV__Intervall__ = 1\nton X = 300\ninstrument 1 -> 1-16 [0]\n");
  EXPECT_EQ(dump_declarations(first), program);
  // The bare counts are logics, tones and retunings in that order: none, the two tones A and B,
  // none.
  format_declaration_counts(first, false);
  EXPECT_EQ(first.declaration_counts_first, "0\n2\n0");
}

TEST(FrontEnd, TwoThreadsCompileAtOnceAsOneAfterTheOther) {
  // The paths are built here and not by write_file, because both files must exist at the same time
  // and that helper gives one path per test.
  std::string pid = std::to_string(getpid());
  struct Program {
    std::string path;
    std::string source;
  };
  // One program uses most kinds of declaration and succeeds; the other fails on an unknown
  // interval. Running them together shows that the error of one thread does not reach the result
  // of the other.
  std::vector<Program> programs = {
      {testing::TempDir() + "front_end_" + pid + "_thread_a.klg",
       "INTERVALL oktave = 2 : 1  quinte = 3 : 2  terz = 5 : 4\n"
       "TON c = 261.6  e = c + terz  g = c + quinte  h = g + terz\n"
       "TONSYSTEM rein = 60 [ c, , , , e, , , g, , , , h ] oktave\n"
       "UMSTIMMUNG hoch = @ + 1 [ ]  weit(x) = [ << x >> ]  beide = { hoch, weit(13) }\n"
       "HARMONIE dur = { 0, 4, 7 }\n"
       "LOGIK l TASTE a = rein [ dur -> beide ANSONSTEN -> rein ]\n"},
      {testing::TempDir() + "front_end_" + pid + "_thread_b.klg",
       "TON a = 440 b = a + unbekannt\n"},
  };
  // Each call makes its own Compilation, which is what allows it to run in several threads. The
  // result is a std::string that no longer refers to the compilation.
  auto compile_once = [](const std::string& path) {
    Compilation c;
    try {
      compile_tuning_program(c, path.c_str());
    } catch (const CompilerError&) {
      return "error: " + c.fatal_message;
    }
    return dump_declarations(c);
  };
  std::vector<std::string> sequential;
  for (Program& p : programs) {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the next line compiles it. These results from a single thread are the yardstick for
    // the parallel ones.
    std::ofstream(p.path, std::ios::binary) << p.source;
    sequential.push_back(compile_once(p.path));
  }
  // These two checks make sure that the yardstick is right in itself: one success and one expected
  // failure. Otherwise the comparison below could pass with the same wrong text on both sides.
  EXPECT_NE(sequential[0].find("logik L "), std::string::npos) << sequential[0];
  EXPECT_EQ(sequential[1], "error: Unbekanntes Intervall: UNBEKANNT (Zeile 1)");

  constexpr int kRounds = 200;
  // The outer vector has its full size before a thread starts and is not resized afterwards. Each
  // thread appends only to its own inner vector, so no lock is needed.
  std::vector<std::vector<std::string>> results(programs.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    // `i` is captured by value because the loop changes it while the thread may still be starting.
    // The other variables are captured by reference and outlive the threads, which are joined in
    // this function.
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round)
        results[i].push_back(compile_once(programs[i].path));
    });
  }
  // All threads must have ended before the results are read. Destroying a std::thread that is
  // still joinable would also terminate the program.
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_EQ(results[i].size(), static_cast<std::size_t>(kRounds));
    for (const std::string& r : results[i]) EXPECT_EQ(r, sequential[i]);
    // The file is removed only now, since each of the 200 rounds opens it again.
    std::remove(programs[i].path.c_str());
  }
}

}  // namespace
}  // namespace kvar
