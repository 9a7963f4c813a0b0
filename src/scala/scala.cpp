// Scala files: the .scl and .kbm readers and the keyboard tuning of a scale
// under a mapping.
//
// A file is read as its lines come (LF, CR LF or a lone CR end one), through
// a fixed buffer: the readers walk the lines that are not comments and take
// one value from each, its first word, parsed whole, with whatever follows
// after a blank ignored. Only the line being read is held, and of it only
// what the reader keeps (of a comment nothing, of a value its first word),
// so a file of a million comment lines takes no more memory than a short
// one. Reading stops at the first fault, which is recorded with its line.
// Only regular files are read, and only up to a zero byte.
//
// The tuning works in cents above degree 0. Degree d of a scale of n notes
// lies floor(d / n) periods (the last degree's cents) above degree d mod n.
// A mapping of m keys puts mapping[i] on key middle + i and rises by the
// formal octave degree every m keys; when that degree is not a multiple of
// n, the pitches of a round of keys differ from those of the round before by
// different amounts, and they repeat only after k rounds, k the smallest
// number that makes k * octave a multiple of n. The tuning then holds k * m
// places.
#include "scala/scala.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>

#include "files/input_file.h"

namespace kvar {

namespace {

// clang-format off
// The texts by error, Latin-1.
const MessageTexts kErrorText[static_cast<int>(ScalaError::Count)] = {
    /* None */          {"", ""},
    /* CannotOpen */    {"Kann Datei nicht \xF6" "ffnen: %s", "Cannot open the file %s"},
    /* MissingLine */   {"Dateiende, es fehlt: %s", "The file ends; missing: %s"},
    /* BlankLine */     {"Leerzeile, wo ein Wert stehen muss", "A blank line where a value must stand"},
    /* BadNumber */     {"Ganze Zahl ab 0 erwartet", "A whole number from 0 up is expected"},
    /* BadPitch */      {"Tonh\xF6" "he erwartet (Cent mit Punkt, Verh\xE4" "ltnis n/d oder ganze Zahl)",
                         "A pitch is expected (cents with a point, a ratio n/d or a whole number)"},
    /* BadRatio */      {"Unzul\xE4" "ssiges Verh\xE4" "ltnis (0 oder Nenner 0)",
                         "An invalid ratio (0, or a denominator of 0)"},
    /* BadFrequency */  {"Frequenz in Hz erwartet (Zahl gr\xF6" "\xDF" "er 0)",
                         "A frequency in Hz is expected (a number above 0)"},
    /* BadNote */       {"MIDI-Taste %d au\xDF" "erhalb von 0 bis 127", "The MIDI note %d is outside 0 to 127"},
    /* BadMapEntry */   {"Tonstufe oder x erwartet", "A scale degree or x is expected"},
    /* TooManyPlaces */ {"%d Pl\xE4" "tze, ein Tonsystem hat h\xF6" "chstens 72",
                         "%d places; a tone system holds at most 72"},
    /* NoNotes */       {"Tonleiter ohne T\xF6" "ne", "A scale without notes"},
    /* FewerValues */   {"%d Werte angek\xFC" "ndigt, nur %d gefunden", "%d values announced, only %d found"},
    /* TextAfterEnd */  {"Text nach dem letzten Wert", "Text after the last value"},
    /* NothingMapped */ {"Keine Taste hat einen Ton (alle x)", "No key has a tone (all are x)"},
    /* NotAFile */      {"Keine gew\xF6" "hnliche Datei (Ordner, FIFO, Ger\xE4" "t oder Socket): %s",
                         "Not a regular file (a folder, FIFO, device or socket): %s"},
    /* ZeroByte */      {"Nullbyte in der Datei", "A zero byte in the file"},
    /* PeriodOutOfRange */
                        {"Periode %s Cent; ein Tonsystem braucht eine Periode \xFC" "ber 0 und h\xF6" "chstens %s Cent",
                         "A period of %s cents; a tone system needs a period above 0 and at most %s cents"},
    /* MappedPeriodOutOfRange */
                        {"Periode %s Cent (Stufe %s der formalen Oktave in %s Runden der Zuordnung); ein Tonsystem braucht eine Periode \xFC" "ber 0 und h\xF6" "chstens %s Cent",
                         "A period of %s cents (degree %s of the formal octave over %s rounds of the mapping); a tone system needs a period above 0 and at most %s cents"},
    /* FrequencyOutOfRange */
                        {"Bezugsfrequenz %s Hz au\xDF" "erhalb dessen, was ein Tonsystem h\xE4" "lt (%s bis %s Hz)",
                         "A reference frequency of %s Hz, outside what a tone system holds (%s to %s Hz)"},
    /* DegreeOutOfRange */
                        {"Tonstufe %s kl\xE4" "nge mit %s Hz, au\xDF" "erhalb dessen, was ein Tonsystem h\xE4" "lt (%s bis %s Hz)",
                         "The degree %s would sound at %s Hz, outside what a tone system holds (%s to %s Hz)"},
    /* BadReferencePitch */
                        {"@ABL REFERENCE_PITCH erwartet Oktave (-2 bis 8), Tonstufe (ab 0, unter der Zahl der T\xF6" "ne) und Frequenz in Hz (gr\xF6" "\xDF" "er 0)",
                         "@ABL REFERENCE_PITCH takes an octave (-2 to 8), a note index (from 0, below the number of notes) and a frequency in Hz (above 0)"},
    /* ReferencePitchTwice */
                        {"Zweites @ABL REFERENCE_PITCH (das erste in Zeile %d)",
                         "A second @ABL REFERENCE_PITCH (the first is on line %d)"},
};
// clang-format on

// How a Scala message shows where it was found.
constexpr MessagePlace kPlace = {{"Scala-Datei %1, Zeile %2: ", "Scala file %1, line %2: "},
                                 {"", ""}};

// What a missing line should have held, for MissingLine (German; English
// in the comments).
enum Field {
  FieldDescription,  // the description
  FieldCount,        // the number of notes
  FieldMapSize,      // the size of the map
  FieldFirstNote,    // the first note
  FieldLastNote,     // the last note
  FieldMiddleNote,   // the middle note
  FieldReference,    // the reference note
  FieldFrequency,    // the reference frequency
  FieldOctave,       // the formal octave degree
};
// The message of MissingLine by field: what the file ends without.
const MessageTexts kMissingText[] = {
    {"Dateiende, es fehlt: Beschreibung", "The file ends; missing: the description"},
    {"Dateiende, es fehlt: Anzahl der T\xF6"
     "ne",
     "The file ends; missing: the number of notes"},
    {"Dateiende, es fehlt: Gr\xF6"
     "\xDF"
     "e der Zuordnung",
     "The file ends; missing: the size of the map"},
    {"Dateiende, es fehlt: erste Taste", "The file ends; missing: the first note"},
    {"Dateiende, es fehlt: letzte Taste", "The file ends; missing: the last note"},
    {"Dateiende, es fehlt: mittlere Taste", "The file ends; missing: the middle note"},
    {"Dateiende, es fehlt: Bezugstaste", "The file ends; missing: the reference note"},
    {"Dateiende, es fehlt: Bezugsfrequenz", "The file ends; missing: the reference frequency"},
    {"Dateiende, es fehlt: Grad der formalen Oktave",
     "The file ends; missing: the degree of the formal octave"},
};

// A figure of a message: six significant digits ("14400", "0.00486473",
// "1e+300").
std::string Figure(double value) {
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// The bytes of a Scala file, a block at a time: a text in memory, or a file
// read through a fixed buffer. A file stops at its first zero byte, which no
// text holds; a read error stops it too. Either is told after the reading,
// so that it wins over whatever the reader made of the bytes before it, as
// it would if the file were checked first.
class ScalaBytes {
 public:
  explicit ScalaBytes(const std::string& text)
      : next_(text.data()), end_(text.data() + text.size()) {}
  explicit ScalaBytes(int fd) : fd_(fd), buffer_(new char[kBlock]) {}

  // The next byte, or -1 at the end.
  int Get() {
    if (next_ == end_ && !Fill()) return -1;
    return static_cast<unsigned char>(*next_++);
  }
  // The next byte without taking it, or -1 at the end.
  int Peek() {
    if (next_ == end_ && !Fill()) return -1;
    return static_cast<unsigned char>(*next_);
  }
  bool ZeroByte() const { return zero_; }
  bool ReadError() const { return error_; }

 private:
  static constexpr std::size_t kBlock = 1 << 16;

  bool Fill() {
    if (fd_ < 0 || zero_ || error_) return false;
    for (;;) {
      ssize_t got = read(fd_, buffer_.get(), kBlock);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        error_ = got < 0;
        return false;
      }
      std::size_t size = static_cast<std::size_t>(got);
      const char* zero = static_cast<const char*>(std::memchr(buffer_.get(), '\0', size));
      if (zero) {
        zero_ = true;
        size = static_cast<std::size_t>(zero - buffer_.get());
      }
      next_ = buffer_.get();
      end_ = next_ + size;
      return size > 0;
    }
  }

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool zero_ = false;
  bool error_ = false;
};

// What a reader keeps of a line: all of it (the description), its first
// word (a value), or nothing (the lines after the last value, and the rest
// of a file being searched for a zero byte).
enum class Keep { Line, FirstWord, Nothing };

// The @ABL REFERENCE_PITCH lines of an .ascl as the lines go by: the
// arguments of the first and the line of the second, if any. Whether a
// comment is one is told a character at a time ("!", blanks, "@ABL",
// blanks, "REFERENCE_PITCH", a blank or the end), so that of other
// comments nothing is kept.
class AblReferenceLines {
 public:
  void StartLine() {
    state_ = State::Bang;
    matched_ = 0;
    arguments_.clear();
  }
  void Take(char ch) {
    switch (state_) {
      case State::Bang:
        state_ = State::BeforeWord;
        word_ = 0;
        return;
      case State::BeforeWord:
        if (IsBlank(ch)) return;
        state_ = State::Word;
        matched_ = 0;
        [[fallthrough]];
      case State::Word:
        if (IsBlank(ch)) {
          if (kWords[word_][matched_] != '\0') {
            state_ = State::Other;
          } else if (++word_ == 2) {
            state_ = State::Arguments;
          } else {
            state_ = State::BeforeWord;
          }
          return;
        }
        if (kWords[word_][matched_] == '\0' || kWords[word_][matched_] != ch) {
          state_ = State::Other;
          return;
        }
        ++matched_;
        return;
      case State::Arguments:
        arguments_ += ch;
        return;
      case State::Other:
        return;
    }
  }
  // At the end of comment line `line`: keeps it when it was one.
  void EndLine(int line) {
    bool directive = state_ == State::Arguments ||
                     (state_ == State::Word && word_ == 1 && kWords[1][matched_] == '\0');
    if (!directive) return;
    if (firstLine == 0) {
      firstLine = line;
      firstArguments = arguments_;
    } else if (secondLine == 0) {
      secondLine = line;
    }
  }

  int firstLine = 0;
  std::string firstArguments;
  int secondLine = 0;

 private:
  static constexpr const char* kWords[2] = {"@ABL", "REFERENCE_PITCH"};
  enum class State { Bang, BeforeWord, Word, Arguments, Other };
  State state_ = State::Other;
  int word_ = 0;
  std::size_t matched_ = 0;
  std::string arguments_;
};

// The lines of a file, one at a time, as the readers ask for them; only the
// current one is held, and of it only what the reader keeps. A line ends
// at LF, CR LF or a lone CR; a last line without its end counts when it is
// not empty. A line that begins with "!" is a comment, of which nothing is
// kept, but for the @ABL REFERENCE_PITCH lines an .ascl reader asks for.
class ScalaLines {
 public:
  explicit ScalaLines(ScalaBytes& bytes) : bytes_(bytes) {}
  // Keeps the @ABL REFERENCE_PITCH lines of the comments from now on.
  void ReadReferencePitch() { readAbl_ = true; }
  const AblReferenceLines& ReferencePitchLines() const { return abl_; }

  // The next line into text, or false at the end of the file. comment and
  // empty tell what it was.
  bool Next(Keep keep, std::string& text, bool& comment, bool& empty) {
    text.clear();
    bool any = false;
    bool wordDone = false;
    comment = false;
    for (;;) {
      int c = bytes_.Get();
      if (c < 0) {
        if (!any) return false;
        break;
      }
      if (c == '\r' || c == '\n') {
        if (c == '\r' && bytes_.Peek() == '\n') bytes_.Get();
        ++ended_;
        break;
      }
      char ch = static_cast<char>(c);
      if (!any) {
        any = true;
        comment = ch == '!';
        if (comment && readAbl_) abl_.StartLine();
      }
      if (comment && readAbl_) abl_.Take(ch);
      if (comment || keep == Keep::Nothing) continue;
      if (keep == Keep::Line) {
        text += ch;
      } else if (!wordDone) {
        // The first word: from the first character that is not blank to
        // the next blank.
        if (!IsBlank(ch))
          text += ch;
        else if (!text.empty())
          wordDone = true;
      }
    }
    ++count_;
    empty = !any;
    if (comment && readAbl_) abl_.EndLine(Count());
    return true;
  }

  // The lines read so far; the number of the line Next returned last.
  int Count() const { return LineNumber(count_); }
  // The line a zero byte stands in: the one after the lines that ended
  // before it.
  int ZeroByteLine() const { return LineNumber(ended_ + 1); }

 private:
  // A file of more lines than a message's number holds (4 GB of line ends)
  // names the last line it can.
  static int LineNumber(int64_t n) { return n < INT32_MAX ? static_cast<int>(n) : INT32_MAX; }

  ScalaBytes& bytes_;
  bool readAbl_ = false;
  AblReferenceLines abl_;
  int64_t count_ = 0;  // lines returned
  int64_t ended_ = 0;  // of them, those that ended with a line end
};

// Walks the lines of a file that are not comments.
class LineWalk {
 public:
  LineWalk(ScalaLines& lines, const std::string& file, ScalaFailure& failure)
      : lines_(lines), file_(file), failure_(failure) {}

  // The next line that is no comment, kept whole, or false at the end of
  // the file (with the failure MissingLine for `field`).
  bool Next(std::string& line, Field field, Keep keep = Keep::Line) {
    bool comment = false, empty = false;
    while (lines_.Next(keep, line, comment, empty)) {
      if (!comment) return true;
    }
    Fail(ScalaError::MissingLine, lines_.Count() < INT32_MAX ? lines_.Count() + 1 : INT32_MAX);
    failure_.number = field;
    return false;
  }

  // The first word of the next value line: as Next, but a blank line is a
  // fault.
  bool NextValue(std::string& word, Field field) {
    if (!Next(word, field, Keep::FirstWord)) return false;
    if (word.empty()) return Fail(ScalaError::BlankLine, Line());
    return true;
  }

  // The lines after the last value may be comments, and the last line of the
  // file may be empty.
  bool CheckEnd() {
    std::string nothing;
    bool comment = false, empty = false;
    int emptyLine = 0;  // an empty line read, which must be the last
    while (lines_.Next(Keep::Nothing, nothing, comment, empty)) {
      if (emptyLine) return Fail(ScalaError::TextAfterEnd, emptyLine);
      if (comment) continue;
      if (empty) {
        emptyLine = lines_.Count();
        continue;
      }
      return Fail(ScalaError::TextAfterEnd, lines_.Count());
    }
    return true;
  }

  // The line number of the line Next returned last.
  int Line() const { return lines_.Count(); }

  bool Fail(ScalaError error, int line) {
    failure_.error = error;
    failure_.file = file_;
    failure_.line = line;
    return false;
  }

  ScalaFailure& failure() { return failure_; }

 private:
  ScalaLines& lines_;
  std::string file_;
  ScalaFailure& failure_;
};

// A whole word as an integer; false when it is none or does not fit.
bool ParseInt(const std::string& word, long long& value) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  auto result = std::from_chars(begin, end, value);
  return result.ec == std::errc() && result.ptr == end;
}

bool ParseCount(LineWalk& walk, Field field, int& value) {
  std::string word;
  if (!walk.NextValue(word, field)) return false;
  long long v = 0;
  if (!ParseInt(word, v) || v < 0 || v > INT32_MAX)
    return walk.Fail(ScalaError::BadNumber, walk.Line());
  value = static_cast<int>(v);
  return true;
}

bool ParseNote(LineWalk& walk, Field field, int& value) {
  std::string word;
  if (!walk.NextValue(word, field)) return false;
  long long v = 0;
  if (!ParseInt(word, v)) return walk.Fail(ScalaError::BadNumber, walk.Line());
  if (v < 0 || v > 127) {
    walk.Fail(ScalaError::BadNote, walk.Line());
    walk.failure().number = static_cast<int>(v < -999999 ? -999999 : v > 999999 ? 999999 : v);
    return false;
  }
  value = static_cast<int>(v);
  return true;
}

// A decimal number with an optional sign and point, no exponent. One too
// large for a double is infinite, one too small for it 0: the range of a
// tone system refuses the one and cannot tell the other from 0.
bool ParseDecimal(const std::string& word, double& value) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin != word.data() && begin != end && *begin == '-') return false;  // "+-"
  auto result = std::from_chars(begin, end, value, std::chars_format::fixed);
  if (result.ptr != end) return false;
  if (result.ec == std::errc::result_out_of_range) {
    bool negative = *begin == '-';
    const char* digits = begin + (negative ? 1 : 0);
    const char* point = std::find(digits, end, '.');
    bool large = std::find_if(digits, point, [](char c) { return c != '0'; }) != point;
    value = large ? HUGE_VAL : 0.0;
    if (negative) value = -value;
    return true;
  }
  return result.ec == std::errc() && std::isfinite(value);
}

// The base-2 logarithm of a number of decimal digits of any length.
double Log2OfDigits(const std::string& digits) {
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return -HUGE_VAL;
  std::size_t length = digits.size() - first;
  constexpr std::size_t kKept = 17;  // what a double holds of the digits
  double leading = 0;
  std::size_t kept = length < kKept ? length : kKept;
  std::from_chars(digits.data() + first, digits.data() + first + kept, leading);
  return std::log2(leading) + static_cast<double>(length - kept) * std::log2(10.0);
}

// A pitch in cents: cents when the word holds a ".", else a ratio n/d or n
// (of digits of any number).
bool ParsePitch(LineWalk& walk, double& cents) {
  std::string word;
  if (!walk.NextValue(word, FieldCount)) return false;
  if (word.find('.') != std::string::npos) {
    if (!ParseDecimal(word, cents)) return walk.Fail(ScalaError::BadPitch, walk.Line());
    return true;
  }
  std::size_t slash = word.find('/');
  std::string numerator = word.substr(0, slash);
  std::string denominator = slash == std::string::npos ? "1" : word.substr(slash + 1);
  long long n = 0, d = 0;
  // Digits only: a sign on either side is no ratio.
  for (const std::string* part : {&numerator, &denominator})
    if (part->empty() || part->find_first_not_of("0123456789") != std::string::npos)
      return walk.Fail(ScalaError::BadPitch, walk.Line());
  if (numerator.find_first_not_of('0') == std::string::npos ||
      denominator.find_first_not_of('0') == std::string::npos)
    return walk.Fail(ScalaError::BadRatio, walk.Line());
  if (ParseInt(numerator, n) && ParseInt(denominator, d))
    cents = 1200.0 * (std::log2(static_cast<double>(n)) - std::log2(static_cast<double>(d)));
  else
    cents = 1200.0 * (Log2OfDigits(numerator) - Log2OfDigits(denominator));
  return true;
}

// Opens a Scala file for reading, a regular file only (files/input_file).
// -1 with failure filled in when it cannot be read.
int OpenScalaFile(const std::string& file, ScalaFailure& failure) {
  InputFailure input;
  int fd = OpenInputFile(file, &input);
  if (fd < 0) {
    failure.error =
        input.error == InputError::NotAFile ? ScalaError::NotAFile : ScalaError::CannotOpen;
    failure.file = file;
    failure.line = 0;
  }
  return fd;
}

// What reading the bytes found besides the reader's own verdict: a zero
// byte or a read error anywhere in the file refuses it, whatever the reader
// made of the lines before. After a refusal the rest of the file is still
// searched for a zero byte (keeping nothing of it), so the message is the
// same as if the file had been checked whole before it was read.
bool FinishFile(bool read, ScalaBytes& bytes, ScalaLines& lines, const std::string& file,
                ScalaFailure& failure) {
  if (!read) {
    std::string nothing;
    bool comment = false, empty = false;
    while (lines.Next(Keep::Nothing, nothing, comment, empty)) {
    }
  }
  if (!bytes.ReadError() && !bytes.ZeroByte()) return read;
  failure = ScalaFailure();
  failure.file = file;
  failure.error = bytes.ReadError() ? ScalaError::CannotOpen : ScalaError::ZeroByte;
  failure.line = bytes.ReadError() ? 0 : lines.ZeroByteLine();
  return false;
}

long long FloorDiv(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Cents of degree d above degree 0.
double DegreeCents(const ScalaScale& scale, long long d) {
  long long n = static_cast<long long>(scale.cents.size());
  long long periods = FloorDiv(d, n);
  long long step = d - periods * n;
  return static_cast<double>(periods) * scale.cents.back() +
         (step == 0 ? 0.0 : scale.cents[static_cast<std::size_t>(step - 1)]);
}

}  // namespace

Message ScalaFailureMessage(const ScalaFailure& failure) {
  int index = static_cast<int>(failure.error);
  if (index <= 0 || index >= static_cast<int>(ScalaError::Count)) return Message();
  const MessageTexts* texts = &kErrorText[index];
  if (failure.error == ScalaError::MissingLine) {
    int field = failure.number >= 0 && failure.number <= FieldOctave ? failure.number : 0;
    texts = &kMissingText[field];
  }
  Message message(MessageTable::Scala, index, texts);
  message.file = failure.file;
  if (failure.error == ScalaError::CannotOpen || failure.error == ScalaError::NotAFile) {
    message.arguments = {failure.file};
    return message;
  }
  message.line = failure.line;
  message.place = &kPlace;
  message.arguments = failure.arguments.empty()
                          ? std::vector<std::string>{std::to_string(failure.number),
                                                     std::to_string(failure.expected)}
                          : failure.arguments;
  return message;
}

std::string ScalaMessage(const ScalaFailure& failure, bool english) {
  return MessageText(ScalaFailureMessage(failure), english);
}

namespace {

// The reference pitch of an .ascl from its @ABL REFERENCE_PITCH line, if it
// has one: octave, note index and frequency, nothing after them.
bool TakeReferencePitch(const AblReferenceLines& abl, ScalaScale& scale, ScalaFailure& failure) {
  if (abl.firstLine == 0) return true;
  auto fail = [&](ScalaError error, int line) {
    failure.error = error;
    failure.file = scale.file;
    failure.line = line;
    return false;
  };
  if (abl.secondLine != 0) {
    fail(ScalaError::ReferencePitchTwice, abl.secondLine);
    failure.number = abl.firstLine;
    return false;
  }
  std::vector<std::string> words;
  std::string word;
  for (char ch : abl.firstArguments + " ") {
    if (!IsBlank(ch)) {
      word += ch;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  long long octave = 0, index = 0;
  double frequency = 0;
  if (words.size() != 3 || !ParseInt(words[0], octave) || octave < -2 || octave > 8 ||
      !ParseInt(words[1], index) || index < 0 ||
      index >= static_cast<long long>(scale.cents.size()) ||
      !ParseDecimalNumber(words[2], frequency, true) || !(frequency > 0))
    return fail(ScalaError::BadReferencePitch, abl.firstLine);
  scale.reference.given = true;
  scale.reference.octave = static_cast<int>(octave);
  scale.reference.index = static_cast<int>(index);
  scale.reference.frequency = frequency;
  scale.reference.line = abl.firstLine;
  return true;
}

bool ReadScaleLines(ScalaLines& lines, const std::string& file, ScalaScale& scale,
                    ScalaFailure& failure) {
  LineWalk walk(lines, file, failure);
  scale = ScalaScale();
  scale.file = file;
  if (IsAsclFileName(file)) lines.ReadReferencePitch();
  std::string line;
  if (!walk.Next(line, FieldDescription)) return false;
  scale.description = line;
  int count = 0;
  if (!ParseCount(walk, FieldCount, count)) return false;
  scale.countLine = walk.Line();
  if (count == 0) return walk.Fail(ScalaError::NoNotes, walk.Line());
  if (count > kScalaMaxPlaces) {
    walk.Fail(ScalaError::TooManyPlaces, walk.Line());
    failure.number = count;
    return false;
  }
  for (int i = 0; i < count; ++i) {
    double cents = 0;
    if (!ParsePitch(walk, cents)) {
      if (failure.error == ScalaError::MissingLine) {
        walk.Fail(ScalaError::FewerValues, scale.countLine);
        failure.number = count;
        failure.expected = i;
      }
      return false;
    }
    scale.cents.push_back(cents);
    scale.pitchLines.push_back(walk.Line());
  }
  return walk.CheckEnd() && TakeReferencePitch(lines.ReferencePitchLines(), scale, failure);
}

bool ReadMappingLines(ScalaLines& lines, const std::string& file, KeyboardMapping& mapping,
                      ScalaFailure& failure) {
  LineWalk walk(lines, file, failure);
  mapping = KeyboardMapping();
  mapping.file = file;
  if (!ParseCount(walk, FieldMapSize, mapping.size)) return false;
  mapping.sizeLine = walk.Line();
  if (mapping.size > kScalaMaxPlaces) {
    walk.Fail(ScalaError::TooManyPlaces, walk.Line());
    failure.number = mapping.size;
    return false;
  }
  if (!ParseNote(walk, FieldFirstNote, mapping.firstNote) ||
      !ParseNote(walk, FieldLastNote, mapping.lastNote) ||
      !ParseNote(walk, FieldMiddleNote, mapping.middleNote) ||
      !ParseNote(walk, FieldReference, mapping.referenceNote))
    return false;
  std::string word;
  if (!walk.NextValue(word, FieldFrequency)) return false;
  mapping.frequencyLine = walk.Line();
  if (!ParseDecimal(word, mapping.referenceFrequency) || !(mapping.referenceFrequency > 0))
    return walk.Fail(ScalaError::BadFrequency, walk.Line());
  if (!ParseCount(walk, FieldOctave, mapping.octaveDegree)) return false;
  mapping.octaveLine = walk.Line();
  for (int i = 0; i < mapping.size; ++i) {
    if (!walk.NextValue(word, FieldMapSize)) {
      if (failure.error == ScalaError::MissingLine) {
        walk.Fail(ScalaError::FewerValues, mapping.sizeLine);
        failure.number = mapping.size;
        failure.expected = i;
      }
      return false;
    }
    long long degree = 0;
    if (word == "x" || word == "X") {
      mapping.degrees.push_back(KeyboardMapping::kUnmapped);
    } else if (ParseInt(word, degree) && degree > INT32_MIN && degree <= INT32_MAX) {
      mapping.degrees.push_back(static_cast<int>(degree));
    } else {
      return walk.Fail(ScalaError::BadMapEntry, walk.Line());
    }
    mapping.degreeLines.push_back(walk.Line());
  }
  return walk.CheckEnd();
}

// Reads a file with read(lines, ...) as its lines come, never holding more
// than one of them.
template <typename Reader, typename Result>
bool ReadFileLines(const std::string& file, Result& result, ScalaFailure& failure, Reader read) {
  int fd = OpenScalaFile(file, failure);
  if (fd < 0) return false;
  ScalaBytes bytes(fd);
  ScalaLines lines(bytes);
  bool ok = read(lines, file, result, failure);
  ok = FinishFile(ok, bytes, lines, file, failure);
  close(fd);
  return ok;
}

}  // namespace

bool ReadScale(const std::string& text, const std::string& file, ScalaScale& scale,
               ScalaFailure& failure) {
  ScalaBytes bytes(text);
  ScalaLines lines(bytes);
  return ReadScaleLines(lines, file, scale, failure);
}

bool ReadMapping(const std::string& text, const std::string& file, KeyboardMapping& mapping,
                 ScalaFailure& failure) {
  ScalaBytes bytes(text);
  ScalaLines lines(bytes);
  return ReadMappingLines(lines, file, mapping, failure);
}

bool ReadScaleFile(const std::string& file, ScalaScale& scale, ScalaFailure& failure) {
  return ReadFileLines(file, scale, failure, ReadScaleLines);
}

bool ReadMappingFile(const std::string& file, KeyboardMapping& mapping, ScalaFailure& failure) {
  return ReadFileLines(file, mapping, failure, ReadMappingLines);
}

KeyboardMapping DefaultMapping() { return KeyboardMapping(); }

int ReferencePitchKey(const AblReferencePitch& reference, int notes) {
  return 60 + (reference.octave - 3) * notes + reference.index;
}

KeyboardMapping DefaultMappingFor(const ScalaScale& scale) {
  KeyboardMapping mapping = DefaultMapping();
  if (scale.reference.given) {
    mapping.referenceNote =
        ReferencePitchKey(scale.reference, static_cast<int>(scale.cents.size()));
    mapping.referenceFrequency = scale.reference.frequency;
  }
  return mapping;
}

bool TuneScale(const ScalaScale& scale, const KeyboardMapping& mapping, ScalaTuning& tuning,
               ScalaFailure& failure, const ScalaPitchRange* range) {
  const bool mapped = !mapping.file.empty();
  // A failure at a line of the scale or of the mapping.
  auto failAt = [&](ScalaError error, bool inMapping, int line, std::vector<std::string> figures) {
    failure = ScalaFailure();
    failure.error = error;
    failure.file = inMapping ? mapping.file : scale.file;
    failure.line = line;
    failure.arguments = std::move(figures);
    return false;
  };
  auto fail = [&](ScalaError error, int number) {
    failAt(error, mapped, mapped ? mapping.sizeLine : scale.countLine, {});
    failure.number = number;
    return false;
  };
  const long long n = static_cast<long long>(scale.cents.size());
  if (n == 0) return fail(ScalaError::NoNotes, 0);
  // The lines of a pitch and of an entry (a scale or mapping made in
  // memory may have none: the line of its count).
  auto pitchLine = [&](long long degree) {
    std::size_t i = static_cast<std::size_t>(degree - 1);
    return i < scale.pitchLines.size() ? scale.pitchLines[i] : scale.countLine;
  };
  auto entryLine = [&](std::size_t entry) {
    return entry < mapping.degreeLines.size() ? mapping.degreeLines[entry] : mapping.sizeLine;
  };
  // The degree of each place of one round, and how many degrees one round
  // of the mapping rises.
  std::vector<long long> degrees;
  long long octave = 0;
  long long rounds = 1;
  if (mapping.size == 0) {
    for (long long i = 0; i < n; ++i) degrees.push_back(i);
    octave = n;
  } else {
    octave = mapping.octaveDegree == 0 ? n : mapping.octaveDegree;
    rounds = n / std::gcd(octave % n, n);
    long long places = rounds * mapping.size;
    if (places > kScalaMaxPlaces) return fail(ScalaError::TooManyPlaces, static_cast<int>(places));
    for (long long r = 0; r < rounds; ++r)
      for (int degree : mapping.degrees)
        degrees.push_back(degree == KeyboardMapping::kUnmapped ? KeyboardMapping::kUnmapped
                                                               : degree + r * octave);
    octave *= rounds;
  }
  const long long width = static_cast<long long>(degrees.size());
  const double period = DegreeCents(scale, octave);

  // The period rises from one round of keys to the next: it must be above
  // 0, and a tone system holds only so wide a one. It is the mapping's
  // when the mapping names the formal octave, else the scale's last pitch.
  const bool periodFits =
      period > 0 && (!range || !range->ratioFits || range->ratioFits(std::exp2(period / 1200.0)));
  if (!periodFits) {
    std::string widest = range ? Figure(range->widestPeriodCents) : "inf";
    if (mapped && mapping.octaveDegree != 0)
      return failAt(
          ScalaError::MappedPeriodOutOfRange, true, mapping.octaveLine,
          {Figure(period), std::to_string(mapping.octaveDegree), std::to_string(rounds), widest});
    return failAt(ScalaError::PeriodOutOfRange, false, pitchLine(n), {Figure(period), widest});
  }
  auto fits = [&](double hz) {
    return !range || !range->frequencyFits || range->frequencyFits(hz);
  };
  auto bounds = [&]() {
    return std::vector<std::string>{Figure(range->lowestHz), Figure(range->highestHz)};
  };
  if (mapped && !fits(mapping.referenceFrequency)) {
    std::vector<std::string> figures = {Figure(mapping.referenceFrequency)};
    for (std::string& b : bounds()) figures.push_back(b);
    return failAt(ScalaError::FrequencyOutOfRange, true, mapping.frequencyLine, figures);
  }

  // Cents of key k above degree 0, or false when k has no tone.
  auto keyCents = [&](long long key, double& cents) {
    long long d = key - mapping.middleNote;
    long long periods = FloorDiv(d, width);
    long long degree = degrees[static_cast<std::size_t>(d - periods * width)];
    if (degree == KeyboardMapping::kUnmapped) return false;
    cents = DegreeCents(scale, degree) + static_cast<double>(periods) * period;
    return true;
  };

  double reference = 0;
  if (!keyCents(mapping.referenceNote, reference)) {
    long long below = mapping.referenceNote, above = mapping.referenceNote;
    double low = 0, high = 0;
    bool found = false;
    for (long long step = 1; step <= width && !found; ++step)
      found = keyCents(mapping.referenceNote - step, low);
    if (!found) return fail(ScalaError::NothingMapped, 0);
    while (!keyCents(--below, low)) {
    }
    while (!keyCents(++above, high)) {
    }
    reference = low + (high - low) * static_cast<double>(mapping.referenceNote - below) /
                          static_cast<double>(above - below);
  }
  const double base = mapping.referenceFrequency * std::exp2(-reference / 1200.0);

  tuning = ScalaTuning();
  tuning.anchor = mapping.middleNote;
  tuning.width = static_cast<int>(width);
  tuning.periodCents = period;
  for (long long place = 0; place < width; ++place) {
    const long long degree = degrees[static_cast<std::size_t>(place)];
    const double hz = degree == KeyboardMapping::kUnmapped
                          ? 0.0
                          : base * std::exp2(DegreeCents(scale, degree) / 1200.0);
    if (degree != KeyboardMapping::kUnmapped && !fits(hz)) {
      // The entry of the mapping that put the degree there, or the pitch of
      // the scale when every key plays the next degree.
      std::vector<std::string> figures;
      if (mapping.size != 0) {
        std::size_t entry = static_cast<std::size_t>(place % mapping.size);
        figures = {std::to_string(mapping.degrees[entry]), Figure(hz)};
        for (std::string& b : bounds()) figures.push_back(b);
        return failAt(ScalaError::DegreeOutOfRange, true, entryLine(entry), figures);
      }
      figures = {std::to_string(degree), Figure(hz)};
      for (std::string& b : bounds()) figures.push_back(b);
      if (degree == 0)  // degree 0 sounds where the reference puts it
        return failAt(ScalaError::DegreeOutOfRange, mapped,
                      mapped ? mapping.frequencyLine : scale.countLine, figures);
      return failAt(ScalaError::DegreeOutOfRange, false, pitchLine(degree), figures);
    }
    tuning.frequency.push_back(hz);
  }
  return true;
}

std::string MappingBeside(const std::string& scaleFile) {
  std::string::size_type slash = scaleFile.rfind('/');
  std::string::size_type dot = scaleFile.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return scaleFile + ".kbm";
  return scaleFile.substr(0, dot) + ".kbm";
}

bool IsScaleFileName(const std::string& file) {
  if (file.size() < 4) return false;
  std::string end = file.substr(file.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".scl";
}

bool IsAsclFileName(const std::string& file) {
  if (file.size() < 5) return false;
  std::string end = file.substr(file.size() - 5);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".ascl";
}

bool ParseWholeNumber(const std::string& word, long long& value) { return ParseInt(word, value); }

bool ParseDecimalNumber(const std::string& word, double& value, bool exponent) {
  if (!exponent) return ParseDecimal(word, value);
  const char* begin = word.data();
  const char* end = begin + word.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin != word.data() && begin != end && *begin == '-') return false;  // "+-"
  // Digits, a point and an exponent only: from_chars would take "inf" too.
  if (begin == end || word.find_first_not_of("+-.0123456789eE") != std::string::npos) return false;
  auto result = std::from_chars(begin, end, value, std::chars_format::general);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

}  // namespace kvar
