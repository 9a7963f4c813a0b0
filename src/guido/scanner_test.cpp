// The score reader as a whole: scanner and tree builder from score texts to
// tree dumps, written texts and error reports.
#include "guido/scanner.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "guido/corpus_test_util.h"
#include "guido/real_text.h"
#include "guido/score_reader.h"
#include "guido/separator_text.h"
#include "guido/testing/note_list.h"
#include "guido/testing/tree_dump.h"
#include "guido/token_writer.h"

namespace kvar {
namespace {

// A file of its own for text, named by the system so that no counter is
// kept between calls.
std::string TempScore(const std::string& text) {
  std::string path = ::testing::TempDir() + "kvar_guido_XXXXXX.gmn";
  int fd = mkstemps(&path[0], 4);
  if (fd < 0) return path;
  close(fd);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The cases read scores through a reader of their own: the result of the
// last read, whose error the reports show, and the syntax the cases read
// and write in.
class Reader : public ::testing::Test {
 protected:
  GuidoReadResult Last;
  bool readWide = false;

  std::unique_ptr<GuidoToken> ReadFile(const std::string& path) {
    Last = ScoreReader(ScoreReadOptions{readWide}).Read(path);
    return std::move(Last.Tree);
  }

  // Notes are listed with the keys of the syntax read.
  NoteListOptions ListOptions() {
    NoteListOptions options;
    options.WideSyntax = readWide;
    return options;
  }

  // The error report as the driver shows it.
  std::string Report() {
    std::ostringstream out;
    out << "ErrorNr: " << Last.Error.number << " - " << ReaderErrorText[Last.Error.number].german
        << "\nLine: " << Last.Error.line << ", " << (Last.Error.column - 1) << "\n"
        << Last.ErrorLine;
    return out.str();
  }

  std::unique_ptr<GuidoToken> Read(const std::string& text) {
    std::string path = TempScore(text);
    std::unique_ptr<GuidoToken> tree(ReadFile(path));
    std::remove(path.c_str());
    return tree;
  }

  // The dump of the tree, or the error report.
  std::string DumpOf(const std::string& text) {
    std::unique_ptr<GuidoToken> tree = Read(text);
    return tree ? DumpTree(tree.get()) : Report();
  }

  std::string WrittenOf(const std::string& text) {
    std::unique_ptr<GuidoToken> tree = Read(text);
    if (!tree) return Report();
    // Each text is written as a file of its own, from the state in which the
    // scanner starts reading it.
    GuidoWriteState state;
    state.WideSyntax = readWide;
    state.LastOctave = 1;
    state.LastDuration = frac(1, 4);
    std::ostringstream out;
    tree->Stream(out, 1, state);
    return out.str();
  }

  // The notes a text plays (the dump of its note lists), or the error report.
  std::string NotesOf(const std::string& text) {
    std::unique_ptr<GuidoToken> tree = Read(text);
    return tree ? DumpNotes(ListNotes(tree.get(), ListOptions())) : Report();
  }

  std::string Normalized(std::string text) {
    text = std::regex_replace(text, std::regex("\r\n"), "\n");
    // A note's octave and duration suffix; applied alike to both texts. The
    // wider syntax also lets blanks stand before each part.
    if (readWide)
      text = std::regex_replace(
          text,
          std::regex("([A-Za-z_]+[#&]*)( *[-+]?[0-9]+| *[-+])?( *\\*[0-9]+)?( */[0-9]+)?( *\\.)*"),
          "$1");
    else
      text = std::regex_replace(
          text, std::regex("([A-Za-z_]+[#&]*)[-+]?[0-9]*(\\*[0-9]+)?(/[0-9]+)?\\.*"), "$1");
    // Numbers are written in decimal without a plus sign.
    text = std::regex_replace(text, std::regex("\\+([0-9])"), "$1");
    return text;
  }

  // Written with the state Stream starts a score from in the wider syntax.
  std::string WideWrittenOf(const std::string& text) { return WrittenOf(text); }
};

// The same in the wider GUIDO syntax.
class WideReader : public Reader {
 protected:
  WideReader() { readWide = true; }
};

TEST_F(Reader, Trees) {
  struct Row {
    const char* text;
    const char* dump;
  };
  const Row rows[] = {
      {"", "Token sep=\"\"\n"},
      {"[c]\n",
       "Token sep=\"\"\n"
       "Sequence sep2=\"\\n\\n\" sep=\"\"\n"
       "  Note \"c\" acc=\"\" oct=1 dur=1/4 sep=\"\"\n"},
      {"[c]",
       "Token sep=\"\"\n"
       "Sequence sep2=\"\" sep=\"\"\n"
       "  Note \"c\" acc=\"\" oct=1 dur=1/4 sep=\"\"\n"},
      // Defaults carry over from note to note, across brackets.
      {"[ c/8 ] [ d2 ] e",
       "Token sep=\"\"\n"
       "Sequence sep2=\" \" sep=\" \"\n"
       "  Note \"c\" acc=\"\" oct=1 dur=1/8 sep=\" \"\n"
       "Sequence sep2=\" \" sep=\" \"\n"
       "  Note \"d\" acc=\"\" oct=2 dur=1/8 sep=\" \"\n"
       "Note \"e\" acc=\"\" oct=2 dur=1/8 sep=\"\"\n"},
      {"c#-1*3/8. _*2/4 cis ces&&+2 d- e*3",
       "Token sep=\"\"\n"
       "Note \"c\" acc=\"#\" oct=-1 dur=9/16 sep=\" \"\n"
       "Note \"_\" acc=\"\" oct=-1 dur=2/4 sep=\" \"\n"
       "Note \"cis\" acc=\"\" oct=-1 dur=2/4 sep=\" \"\n"
       "Note \"ces\" acc=\"&&\" oct=2 dur=2/4 sep=\" \"\n"
       "Note \"d\" acc=\"\" oct=0 dur=2/4 sep=\" \"\n"
       "Note \"e\" acc=\"\" oct=0 dur=3/1 sep=\"\"\n"},
      {"c/4..", "Token sep=\"\"\nNote \"c\" acc=\"\" oct=1 dur=7/16 sep=\"\"\n"},
      {"\\bar c |",
       "Token sep=\"\"\n"
       "Tag 5 \"bar\" sep=\" \"\n"
       "Note \"c\" acc=\"\" oct=1 dur=1/4 sep=\" \"\n"
       "Tag 5 \"|\" sep=\"\"\n"},
      {"\\i<80> \\tag<> \\Mine c",
       "Token sep=\"\"\n"
       "Tag 1 \"i\" sep=\"<\"\n"
       "  ParamInt 80 sep=\"> \"\n"
       "Tag 0 \"tag\" sep=\"<> \"\n"
       "Tag 0 \"Mine\" sep=\" \"\n"
       "Note \"c\" acc=\"\" oct=1 dur=1/4 sep=\"\"\n"},
      {"\\slur<1>(c) ( d ) \\t<\"x\"> ( e )",
       "Token sep=\"\"\n"
       "TagBegin 2 \"slur\" end=linked sep=\"<\"\n"
       "  ParamInt 1 sep=\">(\"\n"
       "Note \"c\" acc=\"\" oct=1 dur=1/4 sep=\"\"\n"
       "TagEnd begin=\"slur\" sep=\" \"\n"
       "TagBegin 0 \"\" end=linked sep=\"( \"\n"
       "Note \"d\" acc=\"\" oct=1 dur=1/4 sep=\" \"\n"
       "TagEnd begin=\"\" sep=\" \"\n"
       "TagBegin 4 \"t\" end=linked sep=\"<\"\n"
       "  ParamText \"x\" sep=\"> ( \"\n"
       "Note \"e\" acc=\"\" oct=1 dur=1/4 sep=\" \"\n"
       "TagEnd begin=\"t\" sep=\"\"\n"},
      // Nested ranges pair up innermost first.
      {"\\sl(\\bm(c) d)",
       "Token sep=\"\"\n"
       "TagBegin 2 \"sl\" end=linked sep=\"(\"\n"
       "TagBegin 3 \"bm\" end=linked sep=\"(\"\n"
       "Note \"c\" acc=\"\" oct=1 dur=1/4 sep=\"\"\n"
       "TagEnd begin=\"bm\" sep=\" \"\n"
       "Note \"d\" acc=\"\" oct=1 dur=1/4 sep=\"\"\n"
       "TagEnd begin=\"sl\" sep=\"\"\n"},
      // A tag before "]" stays inside; one at the very end is kept.
      {"[ c \\bar] \\bar",
       "Token sep=\"\"\n"
       "Sequence sep2=\" \" sep=\" \"\n"
       "  Note \"c\" acc=\"\" oct=1 dur=1/4 sep=\" \"\n"
       "  Tag 5 \"bar\" sep=\"\"\n"
       "Tag 5 \"bar\" sep=\"\"\n"},
      {"\\ c",
       "Token sep=\"\"\n"
       "Tag 0 \"\" sep=\" \"\n"
       "Note \"c\" acc=\"\" oct=1 dur=1/4 sep=\"\"\n"},
      {"\\tag <1, 2.5,\"a\"\"b\"> \\t<1,> \\t<-0.5, 1.05, 5., -.5, +, -7>",
       "Token sep=\"\"\n"
       "Tag 0 \"tag\" sep=\" <\"\n"
       "  ParamInt 1 sep=\", \"\n"
       "  ParamReal 2.5 sep=\",\"\n"
       "  ParamText \"a\\\"b\" sep=\"> \"\n"
       "Tag 4 \"t\" sep=\"<\"\n"
       "  ParamInt 1 sep=\",> \"\n"
       "Tag 4 \"t\" sep=\"<\"\n"
       "  ParamReal -0.5 sep=\", \"\n"
       "  ParamReal 1.0500000007450581 sep=\", \"\n"
       "  ParamReal 5 sep=\", \"\n"
       "  ParamReal -0.5 sep=\", \"\n"
       "  ParamInt 0 sep=\", \"\n"
       "  ParamInt -7 sep=\">\"\n"},
      {"\\t<\"one\ntwo\n\"\"\"> c",
       "Token sep=\"\"\n"
       "Tag 4 \"t\" sep=\"<\"\n"
       "  ParamText \"one\\ntwo\\n\\\"\" sep=\"> \"\n"
       "Note \"c\" acc=\"\" oct=1 dur=1/4 sep=\"\\n\"\n"},
      // Comments: nested, % to the line end, and a (* opened inside a % one.
      {"(* a (* b *) c *)c%x\n% (*\nd *) e(*1*)f",
       "Token sep=\"(* a (* b *) c *)\"\n"
       "Note \"c\" acc=\"\" oct=1 dur=1/4 sep=\"%x\\n% (*\\nd *) \"\n"
       "Note \"e\" acc=\"\" oct=1 dur=1/4 sep=\"(*1*)\"\n"
       "Note \"f\" acc=\"\" oct=1 dur=1/4 sep=\"\\n\"\n"},
      // A comma after ">" separates voices.
      {"{ c, \\t<1>, [e] ,\\t<>,f}",
       "Token sep=\"\"\n"
       "Segment sep2=\"\" sep=\" \"\n"
       "  Note \"c\" acc=\"\" oct=1 dur=1/4 sep=\"\"\n"
       "  Comma sep=\" \"\n"
       "  Tag 4 \"t\" sep=\"<\"\n"
       "    ParamInt 1 sep=\">\"\n"
       "  Comma sep=\" \"\n"
       "  Sequence sep2=\" \" sep=\"\"\n"
       "    Note \"e\" acc=\"\" oct=1 dur=1/4 sep=\"\"\n"
       "  Comma sep=\"\"\n"
       "  Tag 4 \"t\" sep=\"<>\"\n"
       "  Comma sep=\"\"\n"
       "  Note \"f\" acc=\"\" oct=1 dur=1/4 sep=\"\"\n"},
      // CR before LF is dropped; brackets open at the end are accepted.
      {"[c]\r\n\t{ d\r\n",
       "Token sep=\"\"\n"
       "Sequence sep2=\"\\n\\t\" sep=\"\"\n"
       "  Note \"c\" acc=\"\" oct=1 dur=1/4 sep=\"\"\n"
       "Segment sep2=null sep=\" \"\n"
       "  Note \"d\" acc=\"\" oct=1 dur=1/4 sep=\"\\n\\n\"\n"},
      {"\\t<\"open", "Token sep=\"\"\nTag 4 \"t\" sep=\"<\"\n  ParamText \"open\" sep=\"\"\n"},
      {"c*2147483647/2147483647 d32767 e-32768",
       "Token sep=\"\"\n"
       "Note \"c\" acc=\"\" oct=1 dur=2147483647/2147483647 sep=\" \"\n"
       "Note \"d\" acc=\"\" oct=32767 dur=2147483647/2147483647 sep=\" \"\n"
       "Note \"e\" acc=\"\" oct=-32768 dur=2147483647/2147483647 sep=\"\"\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(DumpOf(r.text), r.dump) << r.text;
}

TEST_F(Reader, WrittenBack) {
  struct Row {
    const char* text;
    const char* written;
  };
  const Row rows[] = {
      {"[ c d e/8 f ]", "[ c d e/8 f ]"},
      {"[ c2 d2 ] [ e2 ]", "[ c2 d ] [ e2 ]"},
      {"[c*1 d*2/2 e1*1/4]", "[c*1 d e/4]"},
      {"[a/2. b]", "[a*3/4 b]"},
      {"[ \\oct<1> c \\slur(d e) ]", "[ \\oct<1> c \\slur(d e) ]"},
      {"\\t<\"say \"\"hi\"\"\"> |", "\\t<\"say \"\"hi\"\"\"> |"},
      {"\\t<3.0, 1.250, +> \\tag <1>", "\\t<3, 1.25, 0> \\tag <1>"},
      {"[c]\n", "[c]\n\n"},
      {"a\nb", "a\nb\n"},
      {"[c]\r\n[d]", "[c]\n[d]\n"},
      {"{ [ c ] , [ d ] } \\bar", "{ [ c ] , [ d ] } \\bar"},
      {"% only a comment", "% only a comment"},
      // Range begins that must keep their tag form to read back the same.
      {"\\<1>(c) |(d) \\(e)", "\\<1>(c) |(d) (e)"},
      {"[ \\>(c) \\<>(d) \\ (e) ]", "[ \\>(c) \\<>(d)  (e) ]"},
      // A note ending in a letter keeps its duration before a note that
      // follows it directly, or the two would read back as one.
      {"[c/8 d/8e/8 f#g]", "[c/8 d/8e f#g]"},
      {"[_/8 _/8_/4]", "[_/8 _/8_/4]"},
      // The scanner carries octave and duration across brackets, so a note
      // at the start of a sequence writes what differs from the notes before
      // the sequence, even when it is octave 1 or a quarter; a rest passes
      // the octave on.
      {"[ c2 ] [ d1 ]", "[ c2 ] [ d1 ]"},
      {"{ [ c/2 ], [ d/4 ] }", "{ [ c/2 ], [ d/4 ] }"},
      {"[ c2 ] [ _ d1 ]", "[ c2 ] [ _ d1 ]"},
      {"[ c2/8 [ [ d1/4 ] ] e ]", "[ c2/8 [ [ d1/4 ] ] e ]"},
  };
  for (const Row& r : rows) EXPECT_EQ(WrittenOf(r.text), r.written) << r.text;
}

TEST_F(Reader, Errors) {
  struct Row {
    std::string text;
    std::string report;
  };
  const Row rows[] = {
      {")",
       "ErrorNr: 1 - Keine korrespondierende \xF6"
       "ffnende Klammer vorhanden.\nLine: 1, 0\n)"},
      {"{ ]",
       "ErrorNr: 2 - Falsche schlie\xDF"
       "ende Klammer. '}' erwartet.\nLine: 1, 2\n{ ]"},
      {"[ )",
       "ErrorNr: 3 - Falsche schlie\xDF"
       "ende Klammer. ']' erwartet.\nLine: 1, 2\n[ )"},
      {"( ]",
       "ErrorNr: 4 - Falsche schlie\xDF"
       "ende Klammer. ')' erwartet.\nLine: 1, 2\n( ]"},
      {"\\tag<,1>", "ErrorNr: 10 - Parameter erwartet.\nLine: 1, 5\n\\tag<,1>"},
      {"\\tag<x=1>", "ErrorNr: 10 - Parameter erwartet.\nLine: 1, 5\n\\tag<x=1>"},
      {"\\tag<1 2>", "ErrorNr: 11 - '>' oder ',' erwartet.\nLine: 1, 7\n\\tag<1 2>"},
      {"\\staff<1cm>", "ErrorNr: 11 - '>' oder ',' erwartet.\nLine: 1, 8\n\\staff<1cm>"},
      {"\\tag2",
       "ErrorNr: 20 - Note, Tag oder \xF6"
       "ffnende Klammer erwartet.\nLine: 1, 4\n\\tag2"},
      {"[ c\n  d e\r\n  f $ ]",
       "ErrorNr: 20 - Note, Tag oder \xF6"
       "ffnende Klammer erwartet.\nLine: 3, 4\n  f $ ]"},
      {"c*0", "ErrorNr: 21 - Z\xE4hler f\xFCr Notenl\xE4nge erwartet.\nLine: 1, 3\nc*0"},
      {"c* d", "ErrorNr: 21 - Z\xE4hler f\xFCr Notenl\xE4nge erwartet.\nLine: 1, 3\nc* d"},
      {"c/ d", "ErrorNr: 22 - Nenner f\xFCr Notenl\xE4nge erwartet.\nLine: 1, 3\nc/ d"},
      {"[ c/8 d. ]",
       "ErrorNr: 23 - Punktierung ohne Angabe der Notenl\xE4nge.\nLine: 1, 7\n[ c/8 d. ]"},
      {"[ c, e ]", "ErrorNr: 24 - Unerwartetes Komma.\nLine: 1, 3\n[ c, e ]"},
      {", c", "ErrorNr: 24 - Unerwartetes Komma.\nLine: 1, 0\n, c"},
      {"{ ( c, d ) }", "ErrorNr: 24 - Unerwartetes Komma.\nLine: 1, 5\n{ ( c, d ) }"},
      // Numbers the tree cannot hold are refused, not wrapped.
      {"c*4294967297",
       "ErrorNr: 21 - Z\xE4hler f\xFCr Notenl\xE4nge erwartet.\nLine: 1, 12\nc*4294967297"},
      {"c/2147483648",
       "ErrorNr: 22 - Nenner f\xFCr Notenl\xE4nge erwartet.\nLine: 1, 12\nc/2147483648"},
      {"c d32768",
       "ErrorNr: 25 - Oktave au\xDF"
       "erhalb des zul\xE4ssigen Bereichs.\nLine: 1, 3\nc d32768"},
      {"c-99999999999",
       "ErrorNr: 25 - Oktave au\xDF"
       "erhalb des zul\xE4ssigen Bereichs.\nLine: 1, 1\nc-99999999999"},
      {"\\t<32768>",
       "ErrorNr: 12 - Zahl au\xDF"
       "erhalb des zul\xE4ssigen Bereichs.\nLine: 1, 3\n\\t<32768>"},
      {"\\t<1, -32769>",
       "ErrorNr: 12 - Zahl au\xDF"
       "erhalb des zul\xE4ssigen Bereichs.\nLine: 1, 6\n\\t<1, -32769>"},
      {"\\t<4294967296.5>",
       "ErrorNr: 12 - Zahl au\xDF"
       "erhalb des zul\xE4ssigen Bereichs.\nLine: 1, 3\n\\t<4294967296.5>"},
      {"c*1/1073741824.",
       "ErrorNr: 26 - Punktierte Notenl\xE4nge nicht darstellbar.\nLine: 1, 14\nc*1/1073741824."},
      // Token texts end at a zero byte, so the file may not hold one; reading
      // stops there, and the line shown ends before it.
      {std::string("[c]\n(* \0 *)", 11),
       "ErrorNr: 33 - Unzul\xE4ssiges Nullzeichen in der Datei.\nLine: 2, 3\n(* "},
      {std::string(MaxBracketDepth, '[') + "(",
       "ErrorNr: 5 - Klammern zu tief verschachtelt.\nLine: 1, " + std::to_string(MaxBracketDepth) +
           "\n" + std::string(MaxBracketDepth, '[') + "("},
      // Long lines are never split: the column counts from the line start.
      {std::string(300000, ' ') + "c\n" + std::string(70000, '\t') + "$",
       "ErrorNr: 20 - Note, Tag oder \xF6"
       "ffnende Klammer erwartet.\nLine: 2, 70000\n" +
           std::string(70000, '\t') + "$"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(DumpOf(r.text), r.report) << r.text.substr(0, 60);
  }
}

// A note whose name has no key is read as a rest; each such name other than
// "_" and "empty" is listed with its line and column.
TEST_F(Reader, NamesWithoutKeyAreListed) {
  auto listed = [this] {
    std::string text;
    for (const ReadWarning& w : Last.Warnings)
      text += std::to_string(w.LineNr) + ", " + std::to_string(w.Pos) + " " + w.Name + "\n";
    return text;
  };
  ASSERT_TRUE(Read("[ c fe des\n_ empty h xy/8 ]"));
  EXPECT_EQ(listed(), "1, 4 fe\n2, 8 h\n2, 10 xy\n");
  ASSERT_TRUE(Read("[ c es as cis ]"));
  EXPECT_EQ(listed(), "");
}

// The conversion looks after the tokens around \alter tags only when the
// reader says it read one: also a tag the end of the file completes, and a
// range.
TEST_F(Reader, SaysWhetherItReadAnAlterTag) {
  const struct {
    const char* text;
    bool alter;
  } cases[] = {
      {"[ c d \\intens<0.5> e ]", false},
      {"[ c \\alter<0.5> d ]", true},
      {"[ c \\alter<0.5>(d) e ]", true},
      {"\\alter%5%%%", true},  // completed by the end of the file
      {"[ c \\alter", true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Read(c.text)) << c.text;
    EXPECT_EQ(Last.HasAlterTags, c.alter) << c.text;
  }
}

TEST_F(Reader, FileErrors) {
  // A file that cannot be opened has no line: the message names it and the
  // system's reason.
  const std::string missing = ::testing::TempDir() + "kvar_no_such_file.gmn";
  EXPECT_FALSE(ReadFile(missing));
  EXPECT_EQ(Last.Error.table, MessageTable::Score);
  EXPECT_EQ(Last.Error.number, kScoreCannotOpen);
  EXPECT_EQ(Last.Error.line, 0);
  EXPECT_EQ(MessageText(Last.Error, false), "Kann Datei " + missing +
                                                " nicht \xF6"
                                                "ffnen: No such file or directory");
  EXPECT_EQ(MessageText(Last.Error, true),
            "cannot open " + missing + ": No such file or directory");
  // Only a regular file is a score: a folder, a device, and a FIFO without
  // a writer, which must not keep the reader waiting.
  const std::string fifo = ::testing::TempDir() + "kvar_scanner_fifo.gmn";
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& name : {::testing::TempDir(), std::string("/dev/zero"), fifo}) {
    EXPECT_FALSE(ReadFile(name)) << name;
    EXPECT_EQ(Last.Error.number, kScoreNotAFile) << name;
    EXPECT_EQ(Last.Error.line, 0) << name;
    EXPECT_EQ(MessageText(Last.Error, false),
              "Keine gew\xF6hnliche Datei (Ordner, FIFO, Ger\xE4t oder Socket).")
        << name;
  }
  unlink(fifo.c_str());
}

TEST_F(WideReader, WrittenBack) {
  struct Row {
    const char* text;
    const char* written;
  };
  const Row rows[] = {
      // Named parameters, with blanks around "=", mixed with positional ones.
      {"\\title<\"Sonata\", pageformat=\"42\"> \\intens<\"f\", dy=-2hs,dx = 3 >",
       "\\title<\"Sonata\", pageformat=\"42\"> \\intens<\"f\", dy=-2hs,dx = 3 >"},
      // Units, and numbers as typed: digits, zeros and signs are kept.
      {"\\s<1m, 2cm,3mm, 4in, 5pt, 6pc, -7hs, +8rl, -0.50cm, 2.0, +1, -.5>",
       "\\s<1m, 2cm,3mm, 4in, 5pt, 6pc, -7hs, +8rl, -0.50cm, 2.0, +1, -.5>"},
      // Tag numbers, also before a parameter list and a range.
      {"\\slurBegin:1 c \\slurEnd:1 \\tieBegin:12<\"x\">(d) \\tie:3 (e) \\:4(f)",
       "\\slurBegin:1 c \\slurEnd:1 \\tieBegin:12<\"x\">(d) \\tie:3 (e) \\:4(f)"},
      // Strings in either quotes, with escaped quotes and backslashes.
      {"\\t<'say \"hi\"', \"a\\\"b\\\\\", 'it\\'s', \"x\\ny\", text='lt'>",
       "\\t<'say \"hi\"', \"a\\\"b\\\\\", 'it\\'s', \"x\\ny\", text='lt'>"},
      {"\\t<\"two\nlines\", t = 'and\nmore'> c", "\\t<\"two\nlines\", t = 'and\nmore'> c\n"},
      // Blanks before an octave, a duration or dots go; the note is one.
      {"[g /16 c1 *1920/7680 c/4 .. d b 2/8 e *3 /8]", "[g/16 c*1920/7680 c*7/16 d b2/8 e*3/8]"},
      // A dot without a length dots the length carried over.
      {"[c/8 d. e]", "[c/8 d*3/16 e]"},
      // A rest may last no time; the notes after it keep the length before.
      {"[c/8 _*0 d _*0/1 e/2]", "[c/8 _*0 d _*0 e/2]"},
      {"[_*0. _*0 _ _*0/1]", "[_*0/2 _*0 _ _*0]"},
      // Each sequence starts from octave 1 and a quarter; after its end the
      // last note's octave and length go on, when reading as when writing.
      {"{[c2/8 d], [e]} [f0] g", "{[c2/8 d], [e]} [f0] g"},
  };
  for (const Row& r : rows) EXPECT_EQ(WideWrittenOf(r.text), r.written) << r.text;
}

// Long names and numbers and constructs cut off by the end of the file are
// read and written back whole.
TEST_F(WideReader, LongAndUnfinished) {
  const std::string rows[] = {
      "\\t<'open",
      "\\t<x=1",
      "\\t:" + std::string(40, '7') + " c",
      "\\t<" + std::string(100000, 'n') + "=1, '" + std::string(100000, 's') + "'>",
      "\\t<dy=" + std::string(100000, '0') + "1.5hs>",
  };
  for (const std::string& text : rows) EXPECT_EQ(WideWrittenOf(text), text) << text.substr(0, 40);
  // A backslash at a line end is kept; the reader counts a line after the
  // last line feed, as always.
  EXPECT_EQ(WideWrittenOf("\\t<\"a\\\nb\">"), "\\t<\"a\\\nb\">\n");
}

TEST_F(WideReader, Trees) {
  struct Row {
    const char* text;
    const char* dump;
  };
  const Row rows[] = {
      {"\\tieBegin:2<dy = 4hs,'a'> [c2/8] [d] h",
       "Token sep=\"\"\n"
       "Tag 0 \"tieBegin\" sep=\":2<\"\n"
       "  ParamInt 4 name=\"dy\" text=\"dy = 4hs\" sep=\",\"\n"
       "  ParamText \"a\" text=\"'a'\" sep=\"> \"\n"
       "Sequence sep2=\" \" sep=\"\"\n"
       "  Note \"c\" acc=\"\" oct=2 dur=1/8 sep=\"\"\n"
       "Sequence sep2=\" \" sep=\"\"\n"
       "  Note \"d\" acc=\"\" oct=1 dur=1/4 sep=\"\"\n"
       "Note \"h\" acc=\"\" oct=1 dur=1/4 sep=\"\"\n"},
      {"\\t<x=-0.5, \"q\\\"\\\\\">",
       "Token sep=\"\"\n"
       "Tag 4 \"t\" sep=\"<\"\n"
       "  ParamReal -0.5 name=\"x\" text=\"x=-0.5\" sep=\", \"\n"
       "  ParamText \"q\\\"\\\\\" text=\"\\\"q\\\\\\\"\\\\\\\\\\\"\" sep=\">\"\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(DumpOf(r.text), r.dump) << r.text;
}

TEST_F(WideReader, Errors) {
  struct Row {
    const char* text;
    const char* report;
  };
  const Row rows[] = {
      {"\\t<x 1>", "ErrorNr: 10 - Parameter erwartet.\nLine: 1, 5\n\\t<x 1>"},
      {"\\t<dy=>", "ErrorNr: 10 - Parameter erwartet.\nLine: 1, 6\n\\t<dy=>"},
      {"\\t<$dx>", "ErrorNr: 10 - Parameter erwartet.\nLine: 1, 3\n\\t<$dx>"},
      {"\\t<1px>", "ErrorNr: 11 - '>' oder ',' erwartet.\nLine: 1, 4\n\\t<1px>"},
      {"\\t<x =", "ErrorNr: 10 - Parameter erwartet.\nLine: 1, 6\n\\t<x ="},
      {"\\t<12345678901234567890.5>",
       "ErrorNr: 12 - Zahl au\xDF"
       "erhalb des zul\xE4ssigen Bereichs.\nLine: 1, 3\n\\t<12345678901234567890.5>"},
      {"\\t<40000cm>",
       "ErrorNr: 12 - Zahl au\xDF"
       "erhalb des zul\xE4ssigen Bereichs.\nLine: 1, 3\n\\t<40000cm>"},
      {"\\t<size>", "ErrorNr: 10 - Parameter erwartet.\nLine: 1, 7\n\\t<size>"},
      {"[c*0]", "ErrorNr: 21 - Z\xE4hler f\xFCr Notenl\xE4nge erwartet.\nLine: 1, 4\n[c*0]"},
      {"[_*/4]", "ErrorNr: 21 - Z\xE4hler f\xFCr Notenl\xE4nge erwartet.\nLine: 1, 3\n[_*/4]"},
      {"[c (*x*) /8]",
       "ErrorNr: 20 - Note, Tag oder \xF6"
       "ffnende Klammer erwartet.\nLine: 1, 9\n[c (*x*) /8]"},
      {"\\slur: 1",
       "ErrorNr: 20 - Note, Tag oder \xF6"
       "ffnende Klammer erwartet.\nLine: 1, 5\n\\slur: 1"},
      {"$dx = -2;",
       "ErrorNr: 20 - Note, Tag oder \xF6"
       "ffnende Klammer erwartet.\nLine: 1, 0\n$dx = -2;"},
  };
  for (const Row& r : rows) EXPECT_EQ(DumpOf(r.text), r.report) << r.text;
}

// GUIDO carries a note's length and its dots apart, and reads note names
// written together as the longest of its names at each position. Each text
// plays what its spelled-out twin plays.
TEST_F(WideReader, DotsAndNamesAsGuidoReadsThem) {
  struct Row {
    const char* text;
    const char* twin;
  };
  const Row rows[] = {
      // A dot without a length dots the undotted length carried over; a note
      // with neither takes the carried one, dots included.
      {"[ c. c. c. ]", "[ c*3/8 c*3/8 c*3/8 ]"},
      {"[ c/8. e ]", "[ c*3/16 e*3/16 ]"},
      {"[ c/8. d.. e f/2 g ]", "[ c*3/16 d*7/32 e*7/32 f/2 g/2 ]"},
      {"[ c*3/8. d. ]", "[ c*9/16 d*9/16 ]"},
      {"[ c/8 _*0 d. ]", "[ c/8 _*0 d*3/16 ]"},
      {"[ c/8. ] [ d. ]", "[ c*3/16 ] [ d*3/8 ]"},
      // Names run together.
      {"[ ccccc ]", "[ c c c c c ]"},
      {"[ fe ]", "[ f e ]"},
      {"[ eb1 ]", "[ e b1 ]"},
      {"[ c2/8 ga ]", "[ c2/8 g2/8 a2/8 ]"},
      {"[ cisa dod c_ ]", "[ c# a c d c _ ]"},
      {"[ cis dis fis gis ais h ]", "[ c# d# f# g# a# b ]"},
      {"[ do re mi fa sol la si ti ]", "[ c d e f g a b b ]"},
      {"[ c empty/2 d ]", "[ c _/2 d/2 ]"},
  };
  for (const Row& r : rows) EXPECT_EQ(NotesOf(r.text), NotesOf(r.twin)) << r.text;
  // No name begins with the s of des, nor with a capital letter.
  const Row errors[] = {
      {"[ des ]",
       "ErrorNr: 20 - Note, Tag oder \xF6"
       "ffnende Klammer erwartet.\nLine: 1, 4\n[ des ]"},
      {"[ c\n  C ]",
       "ErrorNr: 20 - Note, Tag oder \xF6"
       "ffnende Klammer erwartet.\nLine: 2, 2\n  C ]"},
      {"[ ex/8 ]",
       "ErrorNr: 20 - Note, Tag oder \xF6"
       "ffnende Klammer erwartet.\nLine: 1, 3\n[ ex/8 ]"},
  };
  for (const Row& r : errors) EXPECT_EQ(NotesOf(r.text), r.twin) << r.text;
  // Every name is known, so nothing is read as a rest unasked.
  Read("[ c _ empty ]");
  EXPECT_TRUE(Last.Warnings.empty());
}

// Tags that the program reads take their values from positional
// parameters, or from the named ones that GUIDO defines for the position.
TEST_F(WideReader, ParametersByPosition) {
  struct Row {
    const char* text;
    int nr;
    const char* found;  // the parameter's text, or "none"
  };
  const Row rows[] = {
      {"\\intens<\"f\", dy=-2hs>", 1, "\"f\""},
      {"\\intens<\"f\", dy=-2hs>", 2, "none"},
      {"\\intens<dy=1, \"p\", value=0.5>", 2, "value=0.5"},
      {"\\i<type='ff'>", 1, "type='ff'"},
      {"\\alter<detune=0.5>", 1, "detune=0.5"},
      {"\\alter<detune=0.5, 1.5>", 1, "1.5"},
      {"\\oct<i=-1>", 1, "i=-1"},
      {"\\oct<1,dy=-2>", 2, "none"},
      {"\\key<key=\"D\">", 1, "key=\"D\""},
      {"\\meter<type=\"4/4\">", 1, "none"},
  };
  for (const Row& r : rows) {
    std::unique_ptr<GuidoToken> tree = Read(r.text);
    ASSERT_TRUE(tree) << r.text << "\n" << Report();
    GuidoTag* tag = static_cast<GuidoTag*>(tree->Next);
    GuidoToken* p = tag->GetParam(r.nr);
    EXPECT_STREQ(p ? static_cast<GuidoParam*>(p)->Text : "none", r.found) << r.text << " " << r.nr;
  }
}

// Deep nesting up to the limit, a million notes in one sequence and a
// separator of a megabyte are read and written back whole.
TEST_F(Reader, LargeInputs) {
  std::string deep = std::string(MaxBracketDepth, '[') + "c" + std::string(MaxBracketDepth, ']');
  EXPECT_EQ(WrittenOf(deep), deep);

  std::string many = "[";
  for (int k = 0; k < 1000000; k++) many += "c ";
  many += "]";
  EXPECT_EQ(WrittenOf(many), many);

  std::string comment = "(*" + std::string(1 << 20, 'x') + "*) c " + std::string(70000, 'd');
  EXPECT_EQ(WrittenOf(comment), comment);
}

// The corpus: every score is either read and written back to the same text,
// apart from what the text form rewrites (the octave and duration of notes,
// numbers, a final line feed, CR before LF), or refused with an error
// whose line number, column and line text point into the file.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  lines.push_back("");  // the line counted after a final line feed
  return lines;
}

TEST_F(Reader, Corpus) {
  std::vector<std::string> files = testing_corpus::CorpusScores();
  ASSERT_FALSE(files.empty()) << KVAR_CORPUS_DIR;
  int read = 0, refused = 0;
  for (const std::string& name : files) {
    std::string path = std::string(KVAR_CORPUS_DIR) + "/" + name;
    std::string text = FileText(path);
    std::unique_ptr<GuidoToken> tree(ReadFile(path));
    if (tree) {
      read++;
      std::ostringstream out;
      GuidoWriteState state;
      tree->Stream(out, 1, state);
      std::string expected = Normalized(text), got = Normalized(out.str());
      if (got != expected) {
        EXPECT_EQ(got, expected + "\n") << name;
      }
      std::unique_ptr<GuidoToken> again(Read(out.str()));
      EXPECT_TRUE(again) << name << ": the written text does not read back: " << Report();
    } else {
      refused++;
      std::vector<std::string> lines = Lines(text);
      ASSERT_GE(Last.Error.line, 1) << name << " " << Report();
      ASSERT_LE(Last.Error.line, static_cast<long>(lines.size())) << name;
      EXPECT_EQ(Last.ErrorLine, lines[Last.Error.line - 1]) << name;
      EXPECT_LE((Last.Error.column - 1), static_cast<long>(Last.ErrorLine.size())) << name;
      EXPECT_STRNE(ReaderErrorText[Last.Error.number].german, "") << name;
    }
  }
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

// Reads in two threads at once give what each gives alone: every read has a
// scanner, a tree builder and a result of its own, and the token pool keeps
// its free lists per thread. One thread reads the original subset, the other
// the wider syntax, so that an option leaking between them shows as well.
TEST_F(Reader, TwoThreadsAtOnce) {
  std::vector<std::string> files = testing_corpus::CorpusScores();
  ASSERT_FALSE(files.empty()) << KVAR_CORPUS_DIR;
  auto readAll = [&files](bool wide) {
    ScoreReadOptions options;
    options.WideSyntax = wide;
    ScoreReader reader(options);
    std::string out;
    for (int round = 0; round < 3; ++round) {
      for (const std::string& name : files) {
        GuidoReadResult r = reader.Read(std::string(KVAR_CORPUS_DIR) + "/" + name);
        out += name + ": error " + std::to_string(r.Error.number) + " line " +
               std::to_string(r.Error.line) + ", " + std::to_string((r.Error.column - 1)) + " " +
               r.ErrorLine + "\n";
        for (const ReadWarning& w : r.Warnings)
          out +=
              "  " + std::to_string(w.LineNr) + ", " + std::to_string(w.Pos) + " " + w.Name + "\n";
        if (r.Tree) out += DumpTree(r.Tree.get());
      }
    }
    return out;
  };
  const std::string plain = readAll(false), wide = readAll(true);
  EXPECT_NE(plain, wide);
  std::string plainInThread, wideInThread;
  std::thread first([&] { plainInThread = readAll(false); });
  std::thread second([&] { wideInThread = readAll(true); });
  first.join();
  second.join();
  EXPECT_TRUE(plainInThread == plain);
  EXPECT_TRUE(wideInThread == wide);
}

// In the wider syntax the corpus is read but for the files that use
// variables or tablature, or that are broken on purpose; the others are
// written back as read, apart from the text of notes, and the written text
// reads back to the same notes.
TEST_F(WideReader, Corpus) {
  std::vector<std::string> files = testing_corpus::CorpusScores();
  ASSERT_FALSE(files.empty()) << KVAR_CORPUS_DIR;
  std::string refused;
  for (const std::string& name : files) {
    std::string path = std::string(KVAR_CORPUS_DIR) + "/" + name;
    std::unique_ptr<GuidoToken> tree(ReadFile(path));
    if (!tree) {
      refused += name + ": " + std::to_string(Last.Error.number) + " line " +
                 std::to_string(Last.Error.line) + "\n";
      continue;
    }
    std::string written = WideWrittenOf(FileText(path));
    std::string expected = Normalized(FileText(path)), got = Normalized(written);
    if (got != expected) {
      EXPECT_EQ(got, expected + "\n") << name;
    }
    std::unique_ptr<GuidoToken> again(Read(written));
    ASSERT_TRUE(again) << name << ": the written text does not read back: " << Report();
    EXPECT_EQ(DumpNotes(ListNotes(again.get(), ListOptions())),
              DumpNotes(ListNotes(tree.get(), ListOptions())))
        << name;
  }
  EXPECT_EQ(refused,
            "guidolib_gmn-examples_new-tags-v1.70_variables.gmn: 20 line 14\n"
            "guidolib_gmn-examples_new-tags-v1.77_bach_with_force.gmn: 20 line 6\n"
            "guidolib_gmn-examples_new-tags-v1.77_tablature.gmn: 20 line 24\n"
            "guidolib_regression-tests_crash_syntax-err-crash1.gmn: 4 line 2\n"
            "guidolib_regression-tests_crash_syntax-err-crash2.gmn: 10 line 2\n"
            "guidolib_regression-tests_crash_syntax-err-crash3.gmn: 4 line 4\n"
            "guidolib_regression-tests_staffFormat_crash2.gmn: 10 line 2\n"
            "guidolib_src_engine_parser_tests_tab1.gmn: 20 line 8\n");
}

// The comments of a separator, ready to stand after another separator.
TEST_F(Reader, SeparatorComments) {
  const struct {
    const char* sep;
    const char* comments;
  } cases[] = {
      {nullptr, ""},
      {" \n\t ", ""},
      {" (* a *) ", " (* a *)"},
      {"(* a (* b *) c *)\n(*d*)", " (* a (* b *) c *) (*d*)"},
      {" % a\n  % b\n", " % a\n % b\n"},
      {" % a", " % a\n"},
      // "(*" opens a comment inside a % comment, and the line end still
      // ends the % comment.
      {"%(*\n*) ", " %(*\n*)"},
      {" (* a % b *) c", " (* a % b *)"},
      {" (* a (* b", " (* a (* b*)*)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SeparatorComments(c.sep), c.comments) << (c.sep ? c.sep : "(null)");
}

// Every message is there in both languages; a number without a message has
// none in either.
TEST(ScoreScanner, EveryErrorTextInBothLanguages) {
  for (int nr = 0; nr < ReaderErrorCount; ++nr) {
    ASSERT_NE(nullptr, ReaderErrorText[nr].german) << nr;
    ASSERT_NE(nullptr, ReaderErrorText[nr].english) << nr;
    EXPECT_EQ(ReaderErrorText[nr].german[0] == '\0', ReaderErrorText[nr].english[0] == '\0') << nr;
  }
}

}  // namespace
}  // namespace kvar
