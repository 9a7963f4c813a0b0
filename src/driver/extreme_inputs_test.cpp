// Extreme inputs through the whole program. Each row is a tuning file and a
// score generated here (megabyte lines and comments, names of 100000
// letters, deep nesting, files that stop inside a construct, numbers past
// 16 and 32 bits, NUL and bytes above 127, CR LF line ends, huge scores and
// chords, long key strings, inputs that are no regular files, a sparse file
// of 16 GB), run through the real kvar binary. kvar must end
// with the row's exit code and print nothing on standard error (a sanitizer
// report or an abort would). An accepted score must keep every note: the
// note lists of input and output agree voice by voice (tied pieces joined),
// and where the row is about a value, the written score holds the expected
// text. A refused file is reported with the exact message: the compiler's
// "Error: " line, or the score's error number and text with line and column.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/binary_runner.h"
#include "guido/scanner.h"
#include "guido/score_reader.h"
#include "guido/testing/note_list.h"

// A million notes take many seconds under the address sanitizer; there the
// long sequence has 100000 notes, which exercises the same loops.
#if defined(__SANITIZE_ADDRESS__)
#define KVAR_EXTREME_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVAR_EXTREME_SANITIZED 1
#endif
#endif
#ifdef KVAR_EXTREME_SANITIZED
constexpr int kLongSequence = 100000;
#else
constexpr int kLongSequence = 1000000;
#endif

namespace kvar {
namespace {

using testing::ReadFile;
using testing::RunKvar;
using testing::TempFolder;
using testing::WriteFile;

enum { Done = 0, ScoreError = 2, CompileFailed = 3 };

struct Row {
  const char* what;
  std::string klg;
  std::string gmn;
  std::vector<std::string> keys;  // arguments after "t s"
  int status;
  // Refused: the message, "Error: ..." for the tuning file, or the score's
  // "  ErrorNr: ..." and "  Line: ..." lines. Accepted: a text the written
  // score must hold (may be empty).
  std::string expected;
  size_t notes = 0;  // accepted: the number of notes the output must have, if not 0
};

std::string Times(const std::string& s, int n) {
  std::string r;
  r.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

std::string List(const std::string& element, int n) {
  std::string r = element;
  for (int i = 1; i < n; ++i) r += ", " + element;
  return r;
}

std::string Short(const std::string& s) {
  return s.size() <= 400 ? s : s.substr(0, 200) + " ... " + s.substr(s.size() - 200);
}

// The message kvar printed for a refused file: the compiler's "Error: " line
// or the score error's number and position lines.
std::string Message(const std::string& out) {
  size_t at = out.find("Error: ");
  if (at != std::string::npos) {
    size_t end = out.find('\n', at);
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  at = out.find("  ErrorNr: ");
  if (at == std::string::npos) return "";
  size_t line = out.find("  Line: ", at);
  if (line == std::string::npos) return out.substr(at);
  size_t end = out.find('\n', line);
  return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

size_t CountNotes(const VoiceNotes& voices) {
  size_t count = 0;
  for (const auto& voice : voices) count += voice.second.size();
  return count;
}

void Check(const std::vector<Row>& rows) {
  NoteListOptions options;
  options.JoinTies = true;
  for (const Row& row : rows) {
    TempFolder folder;
    WriteFile(folder / "t.klg", row.klg);
    WriteFile(folder / "s.gmn", row.gmn);
    std::vector<std::string> args = {"t", "s"};
    args.insert(args.end(), row.keys.begin(), row.keys.end());
    testing::KvarResult run = RunKvar(folder.Path(), args);
    EXPECT_EQ(run.Status, row.status) << row.what << "\n" << Short(run.Out);
    EXPECT_EQ(run.Err, "") << row.what;
    if (row.status != Done) {
      EXPECT_EQ(Message(run.Out), row.expected) << row.what;
      continue;
    }
    if (run.Status != Done) continue;
    GuidoReadResult inputRead = ScoreReader().Read(folder / "s.gmn");
    GuidoToken* input = inputRead.Tree.get();
    ASSERT_NE(input, nullptr) << row.what;
    std::string expected = DumpNotes(ListNotes(input, options));
    GuidoReadResult outputRead = ScoreReader().Read(folder / "s.gmm");
    GuidoToken* output = outputRead.Tree.get();
    if (!output) {
      ADD_FAILURE() << row.what << ": the written score cannot be read back, error "
                    << outputRead.Error.number << " in line " << outputRead.Error.line << ", "
                    << (outputRead.Error.column - 1);
      continue;
    }
    VoiceNotes written = ListNotes(output, options);
    EXPECT_EQ(DumpNotes(written), expected) << row.what;
    if (row.notes) {
      EXPECT_EQ(CountNotes(written), row.notes) << row.what;
    }
    std::string text = ReadFile(folder / "s.gmm");
    EXPECT_NE(text.find(row.expected), std::string::npos)
        << row.what << ": " << Short(row.expected) << " not in\n"
        << Short(text);
  }
}

const std::string kNoTuning = "";
const std::string kHeader = "\n(* mutated by KVAR Version 0.5 via t *)\n";
// The key j tunes instrument 0 to just intonation: e0 is written with the
// deviation of a pure third, which shows that the instrument (and the keys)
// were taken.
const std::string kJust =
    "INTERVALL oktave = 2 : 1  terz = 5 : 4\n"
    "TON c = 261.6255653  e = c + terz\n"
    "TONSYSTEM rein = 60 [ c, , , , e, , , , , , , ] oktave\n"
    "LOGIK just TASTE j = rein [ ]\n";
const std::string kPureE = "\\alter<-0.136863>(e0)";

TEST(ExtremeInputs, LongTextsAndNames) {
  const std::string blanks(5000000, ' ');
  const std::string x(1000000, 'x');
  const std::string name(100000, 'a');
  const std::string upper(100000, 'A');
  Check({
      {"a 5 MB line in the tuning file",
       "INTERVALL a = 2 : 1" + blanks + "b = 3 : 2",
       "[c d]",
       {},
       Done,
       kHeader + "[c d]"},
      {"a 5 MB line in the score",
       kNoTuning,
       "[c1/4" + blanks + "d]",
       {},
       Done,
       "[c" + blanks + "d]"},
      {"a 1 MB comment in the tuning file",
       "\"" + x + "\" INTERVALL a = 2 : 1",
       "[c]",
       {},
       Done,
       kHeader + "[c]"},
      {"a 1 MB comment in the score",
       kNoTuning,
       "(* " + x + " *)[c1/4]",
       {},
       Done,
       "(* " + x + " *)" + kHeader + "[c]"},
      {"a 1 MB line comment in the score",
       kNoTuning,
       "% " + x + "\n[c1/4 d]",
       {},
       Done,
       "% " + x + "\n" + kHeader + "[c d]"},
      {"an identifier of 100000 letters in the tuning file",
       "INTERVALL " + name + " = 2 : 1",
       "[c]",
       {},
       Done,
       kHeader + "[c]"},
      {"an undeclared identifier of 100000 letters",
       "TON x = " + name + " + q",
       "[c]",
       {},
       CompileFailed,
       "Error: Unbekannter Ton: " + upper + " (Zeile 1)"},
      {"a tag name of 100000 letters in the score",
       kNoTuning,
       "[\\" + name + " c1/4]",
       {},
       Done,
       "[\\" + name + " c]"},
      // A name that is no note name has no key: it takes its time and is
      // written as a rest.
      {"a note name of 100000 letters in the score",
       kNoTuning,
       "[c1/4 " + name + " d]",
       {},
       Done,
       "[c _ d]"},
  });
}

TEST(ExtremeInputs, NestingAndUnfinishedFiles) {
  const int n = 100000;
  Check({
      {"100000 open brackets in the tuning file",
       std::string(n, '['),
       "[c]",
       {},
       CompileFailed,
       "Error: Syntaktischer Fehler, nicht n\xE4her spezifiziert. (Zeile 1)"},
      {"100000 open braces in a retuning",
       "UMSTIMMUNG u = " + std::string(n, '{'),
       "[c]",
       {},
       CompileFailed,
       "Error: Ung\xFCltige Umstimmung in Zeile 1"},
      {"100000 nested brackets in the score",
       kNoTuning,
       std::string(n, '[') + std::string(n, ']'),
       {},
       ScoreError,
       "  ErrorNr: 5 - Klammern zu tief verschachtelt.\n  Line: 1, 10000"},
      // The deepest nesting the reader takes: every token asks for the
      // write head of an identifier as long as the nesting is deep.
      {"10000 nested brackets",
       kNoTuning,
       std::string(10000, '[') + "c1/4" + std::string(10000, ']'),
       {},
       Done,
       std::string(10000, '[') + "c" + std::string(10000, ']')},
      // Each new voice of a deeply nested segment asks for a head that
      // does not exist yet, next to the many made before it.
      {"a segment of 2000 voices 2000 brackets deep",
       kNoTuning,
       std::string(2000, '[') + "{[c1/4]" + Times(",[c1/4]", 1999) + "}" + std::string(2000, ']'),
       {},
       Done,
       std::string(2000, '[') + "{[c]" + Times(",[c]", 1999) + "}" + std::string(2000, ']')},
      {"100000 comments in the tuning file",
       Times("\"\"", n) + "INTERVALL a = 2 : 1",
       "[c]",
       {},
       Done,
       kHeader + "[c]"},
      {"100000 nested comments in the score",
       kNoTuning,
       Times("(*", n) + Times("*)", n) + "[c1/4]",
       {},
       Done,
       Times("(*", n) + Times("*)", n) + kHeader + "[c]"},
      {"a tone system open at the end of the tuning file",
       "TON t = 440 TONSYSTEM s = 60 [ t, t",
       "[c]",
       {},
       CompileFailed,
       "Error: Fehlerhafte Tonsystem- deklaration. (Zeile 1)"},
      {"a harmony open at the end of the tuning file",
       "HARMONIE h = { 0, 4",
       "[c]",
       {},
       CompileFailed,
       "Error: Ung\xFCltige Harmoniedekl. bei H (Zeile 1)"},
      {"a comment open at the end of the tuning file",
       "INTERVALL a = 2 : 1 \"abc",
       "[c]",
       {},
       Done,
       kHeader + "[c]"},
      {"a segment open at the end of the score", kNoTuning, "{[c1/4], [d", {}, Done, "{[c], [d]}"},
      {"ranges open in an open sequence", kNoTuning, "[ ( [ ( c1/4", {}, Done, "[ ( [ ( c)])]"},
      {"a string open at the end of the score",
       kNoTuning,
       "[c1/4] \\t<\"abc",
       {},
       Done,
       "[c] \\t<\"abc\""},
      {"a string open in an open segment",
       kNoTuning,
       "{[c1/4], [ \\t<\"a",
       {},
       Done,
       "{[c], [ \\t<\"a\">]}"},
      {"100000 comments open at the end of the score",
       kNoTuning,
       "[c1/4]" + Times("(*", n),
       {},
       Done,
       "[c]" + Times("(*", n)},
  });
}

TEST(ExtremeInputs, HugeScoresAndChords) {
  // 200 voices start a D major chord at once; the adaptive example's
  // harmony trigger moves its scale onto d, so a0 is written as the pure
  // fifth over d (it would be the pure sixth over c otherwise). Each note
  // is re-pitched several times at the instant it begins and keeps its own
  // separator (none before "]").
  std::string voices;
  const char* chord[] = {"[d0/4]", "[fis0/4]", "[a0/4]"};
  for (int i = 0; i < 200; ++i) voices += std::string(i ? ", " : "") + chord[i % 3];
  Check({
      {"a long sequence",
       kNoTuning,
       "[c/4 " + Times("d ", kLongSequence - 1) + "]",
       {},
       Done,
       "[c d d d",
       static_cast<size_t>(kLongSequence)},
      {"200 notes held at once",
       ReadFile(std::string(KVAR_SOURCE_DIR) + "/examples/adaptive.klg"),
       "{ " + voices + " }",
       {"a"},
       Done,
       "[\\alter<0.05865>(a0)]",
       200},
  });
}

// A score too big for the memory kvar may use ends with its own message and
// exit code, not an abort, and leaves no output score behind. The address
// sanitizer needs far more address space than the limit, so the case runs
// only without it.
TEST(ExtremeInputs, OutOfMemory) {
#ifdef KVAR_EXTREME_SANITIZED
  GTEST_SKIP() << "needs a build without the address sanitizer";
#else
  TempFolder folder;
  WriteFile(folder / "t.klg", ReadFile(std::string(KVAR_SOURCE_DIR) + "/examples/adaptive.klg"));
  WriteFile(folder / "s.gmn",
            "{ [c/4 " + Times("e ", 1000000) + "], [" + Times("g ", 1000000) + "] }");
  testing::KvarResult run = RunKvar(folder.Path(), {"t", "s", "/silent"}, rlim_t(64) << 20);
  EXPECT_EQ(run.Status, 5);
  EXPECT_EQ(run.Err, "kvar: out of memory\n");
  EXPECT_EQ(testing::FolderFiles(folder.Path()).count("s.gmm"), 0u);
#endif
}

TEST(ExtremeInputs, NumbersPastTheirBits) {
  Check({
      {"an instrument number 99",
       kJust,
       "[ \\klangor<\"box\", 99> e0 ]",
       {"j"},
       Done,
       "[ \\klangor<\"box\", 99> " + kPureE},
      {"an instrument number -5",
       kJust,
       "[ \\klangor<\"box\", -5> e0 ]",
       {"j"},
       Done,
       "[ \\klangor<\"box\", -5> " + kPureE},
      {"an instrument number past 16 bits",
       kNoTuning,
       "[\\klangor<\"box\", 70000> c]",
       {},
       ScoreError,
       "  ErrorNr: 12 - Zahl au\xDF"
       "erhalb des zul\xE4ssigen Bereichs.\n  Line: 1, 17"},
      {"parameters at the ends of 16 bits",
       kNoTuning,
       "[\\t<-32768, 32767> c]",
       {},
       Done,
       "[\\t<-32768, 32767> c]"},
      {"a parameter past 16 bits",
       kNoTuning,
       "[\\t<70000> c]",
       {},
       ScoreError,
       "  ErrorNr: 12 - Zahl au\xDF"
       "erhalb des zul\xE4ssigen Bereichs.\n  Line: 1, 4"},
      {"a parameter past 32 bits",
       kNoTuning,
       "[\\t<4294967297> c]",
       {},
       ScoreError,
       "  ErrorNr: 12 - Zahl au\xDF"
       "erhalb des zul\xE4ssigen Bereichs.\n  Line: 1, 4"},
      {"an octave shift past 16 bits",
       kNoTuning,
       "[\\oct<70000> c]",
       {},
       ScoreError,
       "  ErrorNr: 12 - Zahl au\xDF"
       "erhalb des zul\xE4ssigen Bereichs.\n  Line: 1, 6"},
      {"durations past 16 bits",
       kNoTuning,
       "[c*99999/1 d/70000 e*65536/65537]",
       {},
       Done,
       "[c*99999 d/70000 e*65536/65537]"},
      {"the longest duration", kNoTuning, "[c*2147483647/1 d]", {}, Done, "[c*2147483647 d]"},
      {"a numerator past 32 bits",
       kNoTuning,
       "[c*4294967297/1]",
       {},
       ScoreError,
       "  ErrorNr: 21 - Z\xE4hler f\xFCr Notenl\xE4nge erwartet.\n  Line: 1, 13"},
      {"a denominator past 32 bits",
       kNoTuning,
       "[c/4294967297]",
       {},
       ScoreError,
       "  ErrorNr: 22 - Nenner f\xFCr Notenl\xE4nge erwartet.\n  Line: 1, 13"},
      {"an octave past 16 bits",
       kNoTuning,
       "[c99999]",
       {},
       ScoreError,
       "  ErrorNr: 25 - Oktave au\xDF"
       "erhalb des zul\xE4ssigen Bereichs.\n  Line: 1, 2"},
      {"octaves far up and down", kNoTuning, "[c1000 d-100]", {}, Done, "[c1000 d-100]"},
      // Keys past the engine's 16 bits are copied unretuned, never dropped.
      {"a key past 16 bits",
       kJust,
       "[ e0 c32767 d#*2/4 \\oct<30000> e0 ]",
       {"j"},
       Done,
       "[ \\alter<-0.136863>(e0) c32767 d#/2 \\oct<30000> e0 ]"},
      {"an anchor key past 16 bits",
       "TON t = 440 TONSYSTEM s = 99999 [ t ] t",
       "[c]",
       {},
       CompileFailed,
       "Error: Syntaktischer Fehler, nicht n\xE4her spezifiziert. (Zeile 1)"},
      {"a harmony key past 16 bits",
       "HARMONIE h = { 99999 }",
       "[c]",
       {},
       CompileFailed,
       "Error: Ung\xFCltige Harmoniedekl. bei H (Zeile 1)"},
  });
}

TEST(ExtremeInputs, BytesAndLineEnds) {
  Check({
      {"NUL in the tuning file",
       std::string("INTERVALL a = 2 : 1\n\0", 21),
       "[c]",
       {},
       CompileFailed,
       "Error: Ung\xFCltiges Zeichen im Quelltext: asc=0 (Zeile 2)"},
      {"NUL in the score",
       kNoTuning,
       std::string("[c1/4 \0 d]", 10),
       {},
       ScoreError,
       "  ErrorNr: 33 - Unzul\xE4ssiges Nullzeichen in der Datei.\n  Line: 1, 6"},
      {"NUL in a score comment",
       kNoTuning,
       std::string("[c1/4 (* a\0b *) d]", 19),
       {},
       ScoreError,
       "  ErrorNr: 33 - Unzul\xE4ssiges Nullzeichen in der Datei.\n  Line: 1, 10"},
      {"a byte above 127 in the tuning file",
       "INTERVALL \xE4 = 2 : 1",
       "[c]",
       {},
       CompileFailed,
       "Error: Ung\xFCltiges Zeichen im Quelltext: asc=228 (Zeile 1)"},
      {"bytes above 127 in a tuning comment",
       "\"\xE4\xFF\" INTERVALL a = 2 : 1",
       "[c]",
       {},
       Done,
       kHeader + "[c]"},
      {"NUL in a tuning comment",
       std::string("\"a\n\0\" INTERVALL a = 2 : 1", 26),
       "[c]",
       {},
       CompileFailed,
       "Error: Ung\xFCltiges Zeichen im Quelltext: asc=0 (Zeile 2)"},
      {"bytes above 127 in a score comment and string",
       kNoTuning,
       "[c1/4 (* \xE4\xFF *) \\t<\"\xE4\xFF\"> d]",
       {},
       Done,
       "[c (* \xE4\xFF *) \\t<\"\xE4\xFF\"> d]"},
      {"a byte above 127 between notes",
       kNoTuning,
       "[c1/4 \xE4 d]",
       {},
       ScoreError,
       "  ErrorNr: 20 - Note, Tag oder \xF6"
       "ffnende Klammer erwartet.\n  Line: 1, 6"},
      {"CR LF line ends in both files",
       "INTERVALL a = 2 : 1\r\nTON x = 440\r\n",
       "[c1/4\r\nd]\r\n",
       {},
       Done,
       kHeader + "[c\nd]\n\n"},
      {"a compile error after CR LF lines",
       "INTERVALL a = 2 : 1\r\nTON x = 440\r\n\r\n!",
       "[c]",
       {},
       CompileFailed,
       "Error: Ung\xFCltiges Zeichen im Quelltext: asc=33 (Zeile 4)"},
      {"a score error after CR LF lines",
       kNoTuning,
       "[c1/4\r\nd\r\n!]",
       {},
       ScoreError,
       "  ErrorNr: 20 - Note, Tag oder \xF6"
       "ffnende Klammer erwartet.\n  Line: 3, 0"},
  });
}

// Makes name a folder, a FIFO without a writer, a link to an endless device
// or a socket.
enum class Special { Folder, Fifo, Device, Socket };

void MakeSpecial(const std::string& name, Special kind) {
  switch (kind) {
    case Special::Folder:
      ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
      break;
    case Special::Fifo:
      ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
      break;
    case Special::Device:
      ASSERT_EQ(symlink("/dev/zero", name.c_str()), 0);
      break;
    case Special::Socket: {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      ASSERT_LT(name.size(), sizeof address.sun_path);
      std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
      ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      close(fd);  // the socket's name stays
      break;
    }
  }
}

// The address sanitizer cannot run within a bound on the address space.
#ifdef KVAR_EXTREME_SANITIZED
constexpr rlim_t kMemoryLimit = 0;
#else
constexpr rlim_t kMemoryLimit = rlim_t(200) << 20;
#endif
// A run that hangs on its input is ended (and fails) after this long.
constexpr unsigned kHangSeconds = 60;

// Only regular files are inputs: a folder, a FIFO, a device or a socket as
// the tuning file or the score is refused at once, without waiting for a
// FIFO's writer or reading an endless device.
TEST(ExtremeInputs, InputsThatAreNoRegularFiles) {
  const Special kinds[] = {Special::Folder, Special::Fifo, Special::Device, Special::Socket};
  for (Special kind : kinds) {
    for (bool tuning : {true, false}) {
      SCOPED_TRACE(std::string(tuning ? "tuning file " : "score ") +
                   std::to_string(static_cast<int>(kind)));
      TempFolder folder;
      if (tuning) {
        MakeSpecial(folder / "t.klg", kind);
        WriteFile(folder / "s.gmn", "[c]");
      } else {
        WriteFile(folder / "t.klg", "");
        MakeSpecial(folder / "s.gmn", kind);
      }
      testing::KvarResult run = RunKvar(folder.Path(), {"t", "s"}, kMemoryLimit, kHangSeconds);
      EXPECT_EQ(run.Status, tuning ? CompileFailed : ScoreError);
      EXPECT_EQ(run.Err, "");
      EXPECT_EQ(Message(run.Out),
                tuning ? "Error: Keine gew\xF6hnliche Datei (Ordner, FIFO, Ger\xE4t oder Socket): "
                         "t.klg"
                       : "  ErrorNr: 34 - Keine gew\xF6hnliche Datei (Ordner, FIFO, Ger\xE4t oder "
                         "Socket).\n");
      EXPECT_EQ(testing::FolderFiles(folder.Path()).count("s.gmm"), 0u);
    }
  }
}

// A zero byte ends reading where it stands: a file of 16 GB that is all
// zeros after its first bytes (a sparse file, no disk space) is refused
// within the memory bound and at once, not read to its end first.
TEST(ExtremeInputs, ReadingStopsAtTheFirstZeroByte) {
  const off_t size = off_t(16) << 30;
  struct Case {
    bool tuning;
    std::string start;
    int status;
    std::string expected;
  } cases[] = {
      {true, "INTERVALL a = 2 : 1 \"", CompileFailed,
       "Error: Ung\xFCltiges Zeichen im Quelltext: asc=0 (Zeile 1)"},
      {false, "[c1/4 ", ScoreError,
       "  ErrorNr: 33 - Unzul\xE4ssiges Nullzeichen in der Datei.\n  Line: 1, 6"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::string name = folder / (c.tuning ? "t.klg" : "s.gmn");
    WriteFile(folder / "t.klg", "");
    WriteFile(folder / "s.gmn", "[c]");
    WriteFile(name, c.start);
    ASSERT_EQ(truncate(name.c_str(), size), 0);
    testing::KvarResult run = RunKvar(folder.Path(), {"t", "s"}, kMemoryLimit, kHangSeconds);
    EXPECT_EQ(run.Status, c.status) << c.start;
    EXPECT_EQ(run.Err, "") << c.start;
    EXPECT_EQ(Message(run.Out), c.expected) << c.start;
  }
}

TEST(ExtremeInputs, RetuningsAndKeys) {
  const std::string keys(1000, 'j');
  const std::string ton = "INTERVALL o = 2 : 1 TON t = 440 ";
  Check({
      // The key a starts the logic, b divides the width of the neutral
      // system by zero while the score plays; the notes stay as they are.
      {"a width divided by zero",
       "UMSTIMMUNG u = [<<@/0>>]\nLOGIK l TASTE a = [ TASTE b -> u ]",
       "[ \\klangor<\"key\", \"ab\"> c d e ]",
       {},
       Done,
       "[ \\klangor<\"key\", \"ab\"> c d e ]"},
      {"a tone system of 73 places",
       ton + "TONSYSTEM s = 60 [" + List("t", 73) + "] o",
       "[c]",
       {},
       CompileFailed,
       "Error: Unzul\xE4ssiger Wert in S (Zeile 1)"},
      {"a tone change of 73 places",
       ton + "UMSTIMMUNG u = [" + List("t", 73) + "]",
       "[c]",
       {},
       CompileFailed,
       "Error: Unzul\xE4ssiger Wert in U (Zeile 1)"},
      {"a harmony with key 72",
       "HARMONIE h = { 0, 4, 72 }",
       "[c]",
       {},
       CompileFailed,
       "Error: Unzul\xE4ssiger Wert in H (Zeile 1)"},
      {"a tone system of 72 places",
       ton + "TONSYSTEM s = 60 [" + List("t", 72) + "] o",
       "[c]",
       {},
       Done,
       kHeader + "[c]"},
      {"a key string of 1000 characters",
       kJust,
       "[ e0 ]",
       {keys},
       Done,
       "\n(* mutated by KVAR Version 0.5 via t Keys: \"" + keys + "\" *)\n[ " + kPureE},
      {"a key tag of 1000 characters",
       kJust,
       "[ \\klangor<\"key\", \"" + keys + "\"> e0 ]",
       {},
       Done,
       "[ \\klangor<\"key\", \"" + keys + "\"> " + kPureE},
  });
}

// Tuning programs whose calls multiply: a bundle that doubles at every
// level, a chain of retunings that call retunings, a hundred thousand
// logics. Each is generated from a few kilobytes of text and must end at
// once, compiled or refused with its message, never by running out of
// memory or time (the doubling bundle asks for 2^60 actions).
std::string DoublingBundle(int levels) {
  std::string klg = "UMSTIMMUNG u0 = @+ 1 [ ]\n";
  for (int i = 1; i <= levels; ++i)
    klg += "u" + std::to_string(i) + " = { u" + std::to_string(i - 1) + ", u" +
           std::to_string(i - 1) + " }\n";
  return klg + "LOGIK l TASTE a = [ TASTE b -> u" + std::to_string(levels) + " ]\n";
}

std::string CallChain(int length) {
  std::string klg = "UMSTIMMUNG u0 = @+ 1 [ ]\n";
  for (int i = 1; i <= length; ++i)
    klg += "u" + std::to_string(i) + " = { u" + std::to_string(i - 1) + " }\n";
  return klg + "LOGIK l TASTE a = [ TASTE b -> u" + std::to_string(length) + " ]\n";
}

std::string Logics(int count) {
  std::string klg = kJust;
  for (int i = 0; i < count; ++i)
    klg += "l" + std::to_string(i) + " TASTE k = rein [ TASTE m -> rein ]\n";
  return klg;
}

TEST(ExtremeInputs, CallsThatMultiply) {
  const std::string chord = "[ \\klangor<\"key\", \"ab\"> c d e ]";
  Check({
      // 2^16 anchor moves on the key b: far more than any real program.
      {"a bundle doubled 16 times", DoublingBundle(16), chord, {}, Done, chord},
      {"a bundle doubled 60 times",
       DoublingBundle(60),
       chord,
       {},
       CompileFailed,
       "Error: Zu viele Aktionen beim Aufruf U60 (h\xF6"
       "chstens 1000000)"},
      // The rule's call is the first level, u0 the thousandth.
      {"a chain of 1000 calls", CallChain(999), chord, {}, Done, chord},
      {"a chain of 1001 calls",
       CallChain(1000),
       chord,
       {},
       CompileFailed,
       "Error: Aufrufe zu tief verschachtelt im Aufruf U1000 (h\xF6"
       "chstens 1000 Ebenen)"},
      {"a chain of 100000 calls",
       CallChain(100000),
       chord,
       {},
       CompileFailed,
       "Error: Aufrufe zu tief verschachtelt im Aufruf U100000 (h\xF6"
       "chstens 1000 Ebenen)"},
      // The key j still starts the first logic, declared before all others.
      {"100000 logics", Logics(100000), "[ e0 ]", {"j"}, Done, "[ " + kPureE},
  });
}

}  // namespace
}  // namespace kvar
