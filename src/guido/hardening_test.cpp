// Scores that people and programs can write but that no ordinary test would:
// megabyte lines and comments, names of 100000 letters, deep nesting of
// brackets and comments, files that stop inside a construct, NUL and bytes
// above 127, other line ends. Each must be refused with a complete error
// report or read and written back with nothing lost, and a written score
// must read back to the same notes, tags and parameters (the reader counts
// an empty line after the last line break it meets, so each read and write
// of a file of several lines adds a line feed at its end). Cases found by
// fuzzing the reader stay here as regression cases.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "guido/scanner.h"
#include "guido/score_reader.h"
#include "guido/token_tree.h"
#include "guido/token_writer.h"

namespace kvar {
namespace {

// A file of its own for text, named by the system so that no counter is
// kept between calls.
std::string TempScoreFile(const std::string& text) {
  std::string path = ::testing::TempDir() + "kvar_hardening_XXXXXX.gmn";
  int fd = mkstemps(&path[0], 4);
  if (fd < 0) return path;
  close(fd);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Written with separators or in the plain form, from the writer's state at
// the start of a run.
std::string WrittenForm(GuidoToken* root, char sep) {
  GuidoWriteState state;
  state.Start();
  std::ostringstream out;
  root->Stream(out, sep, state);
  return out.str();
}

// The written score, or the error report: number, message, line, column.
// `plain` receives the plain form of what was read.
std::string ReadAndWrite(const std::string& text, std::string* plain = nullptr) {
  std::string path = TempScoreFile(text);
  GuidoReadResult treeRead = ScoreReader(ScoreReadOptions{}).Read(path);
  std::unique_ptr<GuidoToken> tree = std::move(treeRead.Tree);
  std::remove(path.c_str());
  if (!tree) {
    return "error " + std::to_string(treeRead.Error.number) + ": " +
           ReaderErrorText[treeRead.Error.number].german + " line " +
           std::to_string(treeRead.Error.line) + " column " +
           std::to_string((treeRead.Error.column - 1));
  }
  if (plain) *plain = WrittenForm(tree.get(), 0);
  return WrittenForm(tree.get(), 1);
}

std::string Repeated(const std::string& s, int n) {
  std::string r;
  r.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

struct Case {
  const char* label;
  std::string score;
  std::string expected;
};

void CheckCases(const std::vector<Case>& cases) {
  auto shorten = [](const std::string& s) {
    return s.size() <= 400 ? s : s.substr(0, 200) + " ... " + s.substr(s.size() - 200);
  };
  for (const Case& f : cases) {
    std::string plain;
    std::string result = ReadAndWrite(f.score, &plain);
    if (result != f.expected) {
      ADD_FAILURE() << f.label << "\n  got:      " << shorten(result)
                    << "\n  expected: " << shorten(f.expected);
      continue;
    }
    if (result.rfind("error ", 0) == 0) continue;
    // What was written reads back as the same score.
    std::string againPlain;
    std::string again = ReadAndWrite(result, &againPlain);
    if (again.rfind("error ", 0) == 0 || againPlain != plain)
      ADD_FAILURE() << f.label << ": the written score reads back as " << shorten(again);
    // And writes itself again, comments included (save the final line feed).
    else if (again != result && again != result + "\n")
      ADD_FAILURE() << f.label << ": the written score is written again as " << shorten(again);
  }
}

TEST(ReaderHardening, LongLinesCommentsAndNames) {
  const std::string blanks(5000000, ' ');
  const std::string x(1000000, 'x');
  const std::string name(100000, 'a');
  CheckCases({
      {"a line of 5 MB", "[c1/4" + blanks + "d]", "[c" + blanks + "d]"},
      {"a comment of 1 MB", "(* " + x + " *)[c1/4]", "(* " + x + " *)[c]"},
      {"a line comment of 1 MB", "% " + x + "\n[c1/4]", "% " + x + "\n[c]\n"},
      {"a note name of 100000 letters", "[" + name + "1/4]", "[" + name + "]"},
      {"a tag name of 100000 letters", "[\\" + name + " c1/4]", "[\\" + name + " c]"},
      {"a string of 100000 characters", "[\\t<\"" + name + "\"> c1/4]",
       "[\\t<\"" + name + "\"> c]"},
      {"100000 accidentals", "[c" + std::string(100000, '#') + "1/4]",
       "[c" + std::string(100000, '#') + "]"},
      {"an error after 70000 lines", "[c" + std::string(70000, '\n') + "!]",
       "error 20: Note, Tag oder \xF6"
       "ffnende Klammer erwartet. line 70001 column 0"},
      {"an error at column 100005", "[c1/4" + std::string(100000, ' ') + "!]",
       "error 20: Note, Tag oder \xF6"
       "ffnende Klammer erwartet. line 1 column 100005"},
  });
}

TEST(ReaderHardening, DeepNestingAndUnfinishedFiles) {
  CheckCases({
      {"100000 open brackets", std::string(100000, '['),
       "error 5: Klammern zu tief verschachtelt. line 1 column 10000"},
      {"100000 open ranges", std::string(100000, '('),
       "error 5: Klammern zu tief verschachtelt. line 1 column 10000"},
      {"brackets as deep as allowed, left open", std::string(10000, '['),
       std::string(10000, '[') + std::string(10000, ']')},
      {"100000 nested comments", Repeated("(*", 100000) + Repeated("*)", 100000) + "[c1/4]",
       Repeated("(*", 100000) + Repeated("*)", 100000) + "[c]"},
      {"100000 comments open at the end", "[c1/4]" + Repeated("(*", 100000),
       "[c]" + Repeated("(*", 100000)},
      {"a sequence open at the end", "[c1/4 d", "[c d]"},
      {"a segment open at the end", "{[c1/4], [d", "{[c], [d]}"},
      // The writer closes open brackets; what is open inside them ends first.
      {"ranges open in an open sequence", "[ ( [ ( c1/4", "[ ( [ ( c)])]"},
      {"ranges open outside all brackets", "( ( c1/4", "( ( c1/4"},
      {"a parameter list open in an open sequence", "[ \\t<1,", "[ \\t<1,>]"},
      {"an empty parameter list open in an open sequence", "[ \\t<", "[ \\t<>]"},
      {"a string open in an open segment", "{[c1/4], [ \\t<\"a", "{[c], [ \\t<\"a\">]}"},
      {"a string open outside all brackets", "[c1/4] \\t<\"abc", "[c] \\t<\"abc\""},
      // A comment open at the end is closed before the brackets and ranges
      // that are written after it, or they would be written into it.
      {"a range open in a sequence, a comment open at the end", "[ ( c1/4 (**", "[ ( c (***))]"},
      {"a range open in a segment, a comment open at the end", "{(fe(*", "{(fe1/4(**))}"},
      {"a list open in a sequence, a comment open at the end", "[\\t<1,(* *", "[\\t<1,(* **)>]"},
      {"a range open in a sequence, a line comment at the end", "[ ( c1/4 % x", "[ ( c % x\n)]"},
      {"a range open in a sequence, a closed sequence and a comment open at the end", "[([](**",
       "[([](***))]"},
      {"a range open in a sequence, a tag and a comment open at the end", "[ ( \\t<1> (* *",
       "[ ( \\t<1> (* **))]"},
      {"a sequence open, a line comment at the end", "[ e % ]", "[ e % ]\n]"},
      {"a sequence open, a line comment at the end of the last of two lines", "[ e\n% ]",
       "[ e\n% ]\n]"},
      {"a segment open, nested comments open at the end", "{ e (* (* x *) y (",
       "{ e1/4 (* (* x *) y ( *)}"},
      {"a sequence open, a comment open inside a line comment", "[ e % (* ]", "[ e % (* ]*)\n]"},
      {"a line comment open outside all brackets stays as it is", "[ e ] % x", "[ e ] % x"},
      // A file of nothing but a comment gets the conversion's header after it.
      {"a file of nothing but an open comment", "(* x (* y", "(* x (* y*)*)"},
      {"a file of nothing but an open line comment", "% x", "% x"},
      {"a comment closed before the end", "[ ( c1/4 (* x *)", "[ ( c (* x *))]"},
  });
}

TEST(ReaderHardening, BytesOutsideTheNotationAndLineEnds) {
  CheckCases({
      {"NUL in a comment", std::string("[c1/4 (* a\0b *) d]", 19),
       "error 33: Unzul\xE4ssiges Nullzeichen in der Datei. line 1 column 10"},
      {"NUL between notes", std::string("[c1/4 \0 d]", 10),
       "error 33: Unzul\xE4ssiges Nullzeichen in der Datei. line 1 column 6"},
      {"bytes above 127 in a comment", "[c1/4 (* \xE4\xFF *) d]", "[c (* \xE4\xFF *) d]"},
      {"bytes above 127 in a string", "[\\t<\"\xE4\xFF\"> c1/4]", "[\\t<\"\xE4\xFF\"> c]"},
      {"a byte above 127 between notes", "[c1/4 \xE4 d]",
       "error 20: Note, Tag oder \xF6"
       "ffnende Klammer erwartet. line 1 column 6"},
      // A CR before a LF is not part of the line.
      {"CR LF line ends", "[c1/4\r\nd]\r\n", "[c\nd]\n\n"},
      {"a CR on its own", "[c1/4\rd]",
       "error 20: Note, Tag oder \xF6"
       "ffnende Klammer erwartet. line 1 column 5"},
  });
}

// A real parameter whose fraction has more digits than 32 bits hold, with a
// % comment after it: the separator after the digits reads the next line
// before the digits are converted.
TEST(ReaderHardening, FoundByFuzzing) {
  CheckCases({
      {"a long fraction, a comment and a shorter line", "\\tag<1.12345678901%\n>\n",
       "\\tag<1.12346%\n>\n\n"},
      {"a long fraction, a comment and a longer line",
       "\\tag<1.12345678901%\n> c1/4 d e f g a b c d e f g\n",
       "\\tag<1.12346%\n> c1/4 d e f g a b c d e f g\n\n"},
      // Outside all brackets a note is read with octave 1 unless it says
      // otherwise, so a first note of octave 0 must write its octave.
      {"a first note of octave 0 outside all brackets", "c0 d\n", "c0/4 d\n\n"},
      {"an unnamed range with a blank before its empty parameter list", "[ \\ <>(c) \\ >(d) ]\n",
       "[ \\ <>(c) \\ >(d) ]\n\n"},
      // An integral real is written as an integer; past 16 bits the reader
      // would refuse that integer, so there it stays a real.
      {"an integral real past 16 bits", "\\tag<72996.0> c\n", "\\tag<72996.0> c1/4\n\n"},
      {"an integral real past -16 bits", "\\tag<-32769.> c\n", "\\tag<-32769.0> c1/4\n\n"},
      {"integral reals within 16 bits", "\\tag<1.0, -3., 0., 32767.0> c\n",
       "\\tag<1, -3, 0, 32767> c1/4\n\n"},
      // The value written decides: six digits of 32767.032767 are 32767,
      // within 16 bits, and 32767.6 rounds past them.
      {"a real written as an integer within 16 bits", "\\tag<32767.032767, -32768.0004> c\n",
       "\\tag<32767, -32768> c1/4\n\n"},
      {"a real written as an integer past 16 bits", "\\tag<32767.9999999, -32768.6> c\n",
       "\\tag<32768.0, -32768.6> c1/4\n\n"},
      // Reals the general notation would give an exponent are written with
      // the fewest decimals that read back as the same value.
      {"a real of seven integer digits", "\\tag<4487774.47> c\n", "\\tag<4487774.47> c1/4\n\n"},
      {"a real below 0.0001", "\\tag<-0.0000123> c\n", "\\tag<-0.0000123> c1/4\n\n"},
      // Past 2^21 the sum of integer part and float fraction is rounded to a
      // double, so the value read is no integer plus a float of its own.
      {"a real of seven integer digits and a long fraction", "\\<-002561870.0011000590947>",
       "\\<-2561870.0011000591330>"},
      // A tag before a range without a tag: the range keeps its backslash, or
      // the two would read back as one range of that tag.
      {"a bare tag before an unnamed range", "\\\\(c)", "\\\\(c1/4)"},
      {"a bare tag, a blank and an unnamed range", "\\ \\ (c)", "\\ \\ (c1/4)"},
      {"a bare tag, a comment and an unnamed range", "\\(* x *)\\(c)", "\\(* x *)\\(c1/4)"},
      {"a closed sequence before an unnamed range", "[\\] \\(c)", "[\\] (c)"},
      {"a named tag before an unnamed range", "[ \\tie\\(c c) ]", "[ \\tie\\(c c) ]"},
      {"a tag with parameters, a blank and an unnamed range", "[ \\t<1> \\(c) ]",
       "[ \\t<1> \\(c) ]"},
      {"a bar line before an unnamed range", "[ c | \\(d) ]", "[ c | \\(d) ]"},
      // A range without a tag whose ">" or "<>" comes after a comment keeps
      // its backslash; the "(" of the comment is not the range's.
      {"a comment before a lone >", "[ \\(* (c) *)>(c) ]", "[ \\(* (c) *)>(c) ]"},
      {"a line comment before an empty list", "[ \\% (\n<>(c) ]", "[ \\% (\n<>(c) ]\n"},
      {"a comment before the range's own (", "[ c \\(* x *)(d) ]", "[ c (* x *)(d) ]"},
  });
}

}  // namespace
}  // namespace kvar
