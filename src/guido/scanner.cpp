// The GUIDO scanner.
//
// One pass over the file with one character of lookahead. Lines are read
// whole, of any length, so line numbers and columns always refer to the
// file as written. Between any two characters of an item the scanner
// collects a separator (GetSep: blanks, tabs, line breaks, nestable (* *)
// comments, % comments, and inside parameter lists commas); a non-empty
// separator ends the item, and the separator after an item is handed to
// the tree builder with it. Notes may omit octave and duration: the last
// ones given in the file carry over, across brackets.
//
// Everything one scan needs (the line being read through a LineReader, the
// position, the values carried over, the tree builder, and the result it
// fills) is a member of one Scanner, made by ScanScore for one file.
//
// A note whose name has no key is read as a rest; for a name other than "_"
// and "empty" (which only the original subset can meet) it is listed in
// result.Warnings with its line and column.
//
// Numbers that the tree cannot hold are refused rather than wrapped:
// duration parts beyond 32 bits (21, 22), octaves beyond 16 bits (25),
// integer parameters beyond 16 bits and real parameters whose integer part
// exceeds 32 bits (12), dotted durations that no 32-bit fraction can hold
// (26). A zero byte in the file is refused (33), since token texts end at
// one; reading stops there. A score must be a regular file (34). Brackets
// nested deeper than MaxBracketDepth stop the scan (5).
//
// With WideSyntax the scanner also reads what GUIDO files written by other
// programs hold: named parameters (name=value, blanks around "=" allowed),
// numbers with a unit (3cm, -2hs), tag numbers (\slurBegin:1, also before a
// parameter list), strings in single quotes and backslash escapes in
// strings, blanks before a note's duration or dots, a dot after a note
// without a length (it dots the undotted length carried over: GUIDO carries
// length and dots apart), GUIDO's note names (h, cis ... ais, the solfege
// names, empty, _; names written together are read as the longest name at
// each position, "fe" as f and e). Every parameter then
// keeps its source text, and a tag number goes into the tag's separator, so
// that writing the tree gives the source back. Each sequence starts again
// from octave 1 and a quarter, as GUIDO defines, and as Stream writes.
#include "guido/scanner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/input_file.h"
#include "guido/line_reader.h"
#include "guido/real_text.h"
#include "guido/tree_builder.h"

namespace kvar {

const MessageTexts ReaderErrorText[ReaderErrorCount] = {
    /* 0 */ {"OK", "OK"},
    /* 1 */
    {"Keine korrespondierende \xF6"
     "ffnende Klammer vorhanden.",
     "A closing bracket without its opening bracket."},
    /* 2 */
    {"Falsche schlie\xDF"
     "ende Klammer. '}' erwartet.",
     "Wrong closing bracket: '}' expected."},
    /* 3 */
    {"Falsche schlie\xDF"
     "ende Klammer. ']' erwartet.",
     "Wrong closing bracket: ']' expected."},
    /* 4 */
    {"Falsche schlie\xDF"
     "ende Klammer. ')' erwartet.",
     "Wrong closing bracket: ')' expected."},
    /* 5 */ {"Klammern zu tief verschachtelt.", "Brackets nested too deep."},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    /* 10 */ {"Parameter erwartet.", "A parameter is expected."},
    /* 11 */ {"'>' oder ',' erwartet.", "'>' or ',' expected."},
    /* 12 */
    {"Zahl au\xDF"
     "erhalb des zul\xE4ssigen Bereichs.",
     "A number out of range."},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    /* 20 */
    {"Note, Tag oder \xF6"
     "ffnende Klammer erwartet.",
     "A note, a tag or an opening bracket is expected."},
    /* 21 */
    {"Z\xE4hler f\xFCr Notenl\xE4nge erwartet.", "The length of the note needs a numerator."},
    /* 22 */
    {"Nenner f\xFCr Notenl\xE4nge erwartet.", "The length of the note needs a denominator."},
    /* 23 */ {"Punktierung ohne Angabe der Notenl\xE4nge.", "A dot without a length of the note."},
    /* 24 */ {"Unerwartetes Komma.", "A comma outside a segment { }."},
    /* 25 */
    {"Oktave au\xDF"
     "erhalb des zul\xE4ssigen Bereichs.",
     "An octave out of range."},
    /* 26 */
    {"Punktierte Notenl\xE4nge nicht darstellbar.", "This dotted length cannot be written."},
    {"", ""},
    {"", ""},
    {"", ""},
    /* 30 */
    {"Kann Datei %s nicht \xF6"
     "ffnen",
     "cannot open %s"},
    /* 31 */
    {"Fehler beim Schlie\xDF"
     "en der Datei.",
     "The file could not be closed."},
    /* 32 */ {"Fehler beim Lesen der Datei.", "The file could not be read."},
    /* 33 */ {"Unzul\xE4ssiges Nullzeichen in der Datei.", "A zero byte in the file."},
    /* 34 */
    {"Keine gew\xF6hnliche Datei (Ordner, FIFO, Ger\xE4t oder Socket).",
     "Not a regular file (a folder, FIFO, device or socket)."},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    /* 40 */ {"Datei mu\xDF mit '[' oder '{' beginnen.", "The file must begin with '[' or '{'."},
    /* 41 */ {"Range ohne vorhergehendes Tag.", "A range ( ) without a tag before it."},
};

namespace {

const char kDelimitChars[] = "{}[]()";
// The error of an opening bracket closed by the wrong one, by the index of
// the opening one in kDelimitChars, halved.
const ScoreErrorNumber kNotClosed[] = {kScoreSegmentNotClosed, kScoreSequenceNotClosed,
                                       kScoreRangeNotClosed};

// One scan: the file being read, the position in it, the values carried
// from note to note, and where the result goes.
class Scanner {
 public:
  Scanner(const char* fileName, const ScoreReadOptions& options, GuidoReadResult& into)
      : FileName(fileName), WideSyntax(options.WideSyntax), result(into), builder(options.Blocks) {}
  void Run(std::FILE* file);

 private:
  char Cur() { return CurrentPos < CurrentLine.size() ? CurrentLine[CurrentPos] : '\0'; }
  char Peek();
  void DoError(ScoreErrorNumber nr, long pos);
  void SavePos();
  bool ReadNewLine();
  bool ContainerOpen();
  // Collects the separator at the current position into Sep (comments,
  // blanks, line ends, and commas inside a parameter list) and returns its
  // length, also in SepPos. Asked for after nearly every character of a
  // score, and mostly there is none: a character that cannot begin one
  // ends the search at once, inline (after an error as well, where the
  // search would find nothing either).
  size_t GetSep() {
    if (!Eof && CurrentPos < CurrentLine.size()) {
      const char c = CurrentLine[CurrentPos];
      if (c != '(' && c != '%' && c != ' ' && c != '\t' && c != ',') {
        Sep.clear();
        SeparatorTookComma = false;
        SepPos = 0;
        return 0;
      }
    }
    return CollectSep();
  }
  size_t CollectSep();
  long ReadLong(bool signAllowed);
  void ReadTag();
  void ReadParamNumber();
  void ReadParamText();
  void SkipBlanks();
  size_t UnitLength();
  long Digits(bool& overflow);
  void ReadWideNumber(std::string& text);
  void ReadWideString(std::string& text);
  void ReadWideParam();
  bool BlanksOnly();
  bool DurationFollows();
  size_t GuidoNameLength();
  void WarnOfRestName(const std::string& name);
  bool ReadNoteName(std::string& name);
  void ReadNote();
  void DoParse();

  const char* const FileName;
  const bool WideSyntax;
  GuidoReadResult& result;
  TreeBuilder builder;

  LineReader Lines;
  bool AtEnd = false;                   // the end of the file has been hit by a read
  long LineNr = 0;                      // lines read so far
  std::string Sep;                      // the separator collected last
  size_t SepPos = 0;                    // its length; non-zero when a separator ended the item
  bool SeparatorTookComma = false;      // the last separator took a comma (only inside < >)
  bool ParamMode = false;               // inside a tag's parameter list
  std::string CurrentLine;              // the line being scanned, without its line end
  size_t CurrentPos = 0;                // index of the current character in it
  bool Eof = false;                     // no more lines
  std::vector<unsigned char> Brackets;  // open brackets as indexes into "{}[]()"
  int octave = 1;                       // default octave, carried over from note to note
  frac duration = frac(1, 4);           // default duration, likewise
  frac undottedDuration = frac(1, 4);  // in the wider syntax, the default duration without its dots
  bool LeadingSep = false;             // the separator before the first item is being read

  // Position saved at the start of every item, for the warnings of notes
  // read as rests.
  long PossibleErrorLineNr = 0;
  long PossibleErrorPos = 0;

  // Number read last by ReadLong. Its digits are kept as read: the separator
  // after the last digit may already have replaced CurrentLine by the next
  // line.
  size_t NumberLength = 0;
  std::string NumberDigits;
  bool minus = false;
  bool SignSeen = false;        // it began with "+" or "-"
  bool NumberOverflow = false;  // its magnitude exceeded 32 bits
};

char Scanner::Peek() {
  return CurrentPos + 1 < CurrentLine.size() ? CurrentLine[CurrentPos + 1] : '\0';
}
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNumber(char c) { return c >= '0' && c <= '9'; }

// Records the first error, at column pos of the current line (the current
// position for -1).
void Scanner::DoError(ScoreErrorNumber nr, long pos) {
  if (result.Error) return;
  result.Error = Message(MessageTable::Score, nr, ScoreErrorTexts(nr));
  result.Error.file = FileName;
  result.Error.line = LineNr;
  result.Error.column = (pos == -1 ? static_cast<long>(CurrentPos) : pos) + 1;
  result.ErrorLine = CurrentLine;
}

void Scanner::SavePos() {
  PossibleErrorLineNr = LineNr;
  PossibleErrorPos = static_cast<long>(CurrentPos);
}

// Reads the next line; false on a read error. Eof is set at the first
// request after the end of the file was hit.
bool Scanner::ReadNewLine() {
  if (AtEnd || Lines.error) {
    // The last line stays, with the position at its end, so that an error
    // found at the end of the file shows that line and its true column.
    Eof = AtEnd;
    CurrentPos = CurrentLine.size();
    return !Lines.error;
  }
  CurrentPos = 0;
  bool lineFeed = Lines.ReadLine(CurrentLine);
  if (Lines.error) {
    CurrentLine.clear();
    return false;
  }
  if (!lineFeed) AtEnd = true;
  if (lineFeed && !CurrentLine.empty() && CurrentLine.back() == '\r') CurrentLine.pop_back();
  LineNr++;
  if (Lines.zero) DoError(kScoreZeroByte, static_cast<long>(CurrentLine.size()));
  return true;
}

// ---- separators

// Whether a sequence or segment is open (ranges do not count: the writer
// closes nothing for them).
bool Scanner::ContainerOpen() {
  for (unsigned char open : Brackets)
    if (open < 4) return true;
  return false;
}

size_t Scanner::CollectSep() {
  Sep.clear();
  SeparatorTookComma = false;
  int comments = 0;      // depth of (* *) comments
  bool percent = false;  // a % comment is open
  while (!Eof && !result.Error) {
    if (CurrentPos >= CurrentLine.size()) {
      if (!ReadNewLine()) {
        DoError(kScoreReadError, -1);
        SepPos = 1;
        return SepPos;
      }
      // The line feed ends a % comment. The end of a file of one line adds
      // none (nor reads a line), so its comment stays open.
      if (LineNr != 1) {
        Sep += '\n';
        percent = false;
      }
      continue;
    }
    char c = CurrentLine[CurrentPos];
    if (c == '(' && Peek() == '*') {
      Sep += "(*";
      CurrentPos += 2;
      comments++;
    } else if (comments > 0) {
      if (c == '*' && Peek() == ')') {
        Sep += "*)";
        CurrentPos += 2;
        comments--;
      } else {
        Sep += c;
        CurrentPos++;
      }
    } else if (percent) {
      Sep += c;
      CurrentPos++;
    } else if (c == '%') {
      percent = true;
    } else if (c == ' ' || c == '\t') {
      Sep += c;
      CurrentPos++;
    } else if (c == ',' && ParamMode) {
      Sep += c;
      CurrentPos++;
      SeparatorTookComma = true;
    } else {
      break;
    }
  }
  // The file ends inside a comment while sequences or segments are open: the
  // writer will close them after this text, so the comment is closed here,
  // or the brackets would be written into it and be open again when the
  // written score is read. The same for a (* *) comment in a file of nothing
  // but this text: the conversion writes its header comment after it (which
  // begins with a line feed, so a % comment ends by itself).
  if (Eof && !result.Error) {
    bool containers = ContainerOpen();
    if (comments > 0 && (containers || LeadingSep)) {
      if (Sep.back() == '(') Sep += ' ';  // "(*)" would open another
      for (; comments > 0; comments--) Sep += "*)";
    }
    if (percent && containers) Sep += '\n';
  }
  SepPos = Sep.size();
  return SepPos;
}

// ---- items

// Reads digits (and, if allowed, a leading sign), collecting a separator
// after each character. NumberOverflow tells a magnitude beyond 32 bits.
long Scanner::ReadLong(bool signAllowed) {
  NumberLength = 0;
  NumberDigits.clear();
  minus = false;
  SignSeen = false;
  NumberOverflow = false;
  if (signAllowed && (Cur() == '+' || Cur() == '-')) {
    minus = Cur() == '-';
    SignSeen = true;
    CurrentPos++;
  }
  long value = 0;
  for (;;) {
    GetSep();
    if (SepPos != 0 || !IsNumber(Cur())) break;
    if (!NumberOverflow) {
      value = value * 10 + (Cur() - '0');
      if (value > INT32_MAX) NumberOverflow = true;
    }
    NumberDigits += Cur();
    CurrentPos++;
    NumberLength++;
  }
  return minus ? -value : value;
}

void Scanner::ReadTag() {
  CurrentPos++;
  std::string name;
  for (;;) {
    GetSep();
    if (SepPos != 0 || !IsLetter(Cur())) break;
    name += Cur();
    CurrentPos++;
  }
  if (WideSyntax && SepPos == 0 && Cur() == ':' && IsNumber(Peek())) {
    // A tag number: kept in front of the tag's separator, written back as read.
    size_t start = CurrentPos++;
    while (IsNumber(Cur())) CurrentPos++;
    std::string number = CurrentLine.substr(start, CurrentPos - start);
    GetSep();
    Sep.insert(0, number);
  }
  builder.Tag(Sep, name.c_str());
  if (Cur() == '<') {
    CurrentPos++;
    GetSep();
    builder.BeginParameter(Sep);
    ParamMode = true;
  }
  if (Cur() == '>') {
    CurrentPos++;
    // Outside the list again: a comma after ">" separates voices.
    ParamMode = false;
    GetSep();
    builder.EndParameter(Sep);
  }
}

void Scanner::ReadParamNumber() {
  long start = static_cast<long>(CurrentPos);
  long integer = ReadLong(true);
  bool negative = minus;
  if (NumberOverflow) {
    DoError(kScoreNumberOutOfRange, start);
    return;
  }
  if (SepPos == 0 && Cur() == '.') {
    CurrentPos++;
    GetSep();
    double x = static_cast<double>(integer);
    if (SepPos == 0) {
      ReadLong(false);
      x = ParamRealValue(integer, negative, NumberDigits);
    }
    builder.TagParamReal(Sep, x);
  } else if (integer < INT16_MIN || integer > INT16_MAX) {
    DoError(kScoreNumberOutOfRange, start);
  } else {
    builder.TagParamInt(Sep, integer);
  }
}

void Scanner::ReadParamText() {
  CurrentPos++;
  std::string value;
  while (!Eof) {
    if (CurrentPos >= CurrentLine.size()) {
      if (!ReadNewLine()) {
        DoError(kScoreReadError, -1);
        return;
      }
      if (result.Error) return;
      if (Eof) break;
      value += '\n';
      continue;
    }
    char c = CurrentLine[CurrentPos];
    if (c == '"') {
      if (Peek() != '"') break;
      CurrentPos++;  // a doubled quote stands for one
    }
    value += CurrentLine[CurrentPos];
    CurrentPos++;
  }
  if (Cur() == '"') CurrentPos++;
  GetSep();
  builder.TagParamText(Sep, value.c_str());
}

// ---- parameters in the wider syntax

bool OnlyBlanks(const std::string& text) {
  return text.find_first_not_of(" \t") == std::string::npos;
}

void Scanner::SkipBlanks() {
  while (Cur() == ' ' || Cur() == '\t') CurrentPos++;
}

// The length of the unit at the current position, 0 for none.
size_t Scanner::UnitLength() {
  static const char* const units[] = {"cm", "mm", "in", "pt", "pc", "hs", "rl", "m"};
  for (const char* unit : units) {
    size_t len = std::strlen(unit);
    if (CurrentLine.compare(CurrentPos, len, unit) == 0) return len;
  }
  return 0;
}

// Reads a run of digits; overflow tells a value beyond 32 bits.
long Scanner::Digits(bool& overflow) {
  long value = 0;
  for (; IsNumber(Cur()); CurrentPos++) {
    if (!overflow) value = value * 10 + (Cur() - '0');
    if (value > INT32_MAX) overflow = true;
  }
  return value;
}

// A number with an optional unit. The value follows the same rules as in
// ReadParamNumber; the text is the number as written.
void Scanner::ReadWideNumber(std::string& text) {
  size_t start = CurrentPos;
  bool negative = Cur() == '-';
  if (Cur() == '+' || Cur() == '-') CurrentPos++;
  bool overflow = false;
  long integer = Digits(overflow);
  bool real = Cur() == '.';
  double x = static_cast<double>(negative ? -integer : integer);
  if (real) {
    CurrentPos++;
    size_t digitsAt = CurrentPos;
    bool fractionOverflow = false;
    long f = Digits(fractionOverflow);
    size_t digits = CurrentPos - digitsAt;
    if (digits > 0) {
      // The fraction in single precision, as ReadParamNumber computes it.
      float fraction;
      if (!fractionOverflow) {
        fraction = static_cast<float>(f);
        for (size_t k = 0; k < digits; k++) fraction /= 10.0f;
      } else {
        std::string decimals = "0." + CurrentLine.substr(digitsAt, digits);
        fraction = static_cast<float>(std::strtod(decimals.c_str(), nullptr));
      }
      x += negative ? -fraction : fraction;
    }
  }
  if (overflow || (!real && (integer > INT16_MAX + (negative ? 1 : 0)))) {
    DoError(kScoreNumberOutOfRange, static_cast<long>(start));
    return;
  }
  CurrentPos += UnitLength();
  text += CurrentLine.substr(start, CurrentPos - start);
  GetSep();
  if (real)
    builder.TagParamReal(Sep, x);
  else
    builder.TagParamInt(Sep, negative ? -integer : integer);
}

// A string in double or single quotes. A backslash before the quote or
// before a backslash stands for that character; a doubled double quote, as
// in the original subset, for one double quote. Other backslashes are kept.
void Scanner::ReadWideString(std::string& text) {
  char quote = Cur();
  text += quote;
  CurrentPos++;
  std::string value;
  while (!Eof) {
    if (CurrentPos >= CurrentLine.size()) {
      if (!ReadNewLine()) {
        DoError(kScoreReadError, -1);
        return;
      }
      if (result.Error) return;
      if (Eof) break;
      value += '\n';
      text += '\n';
      continue;
    }
    char c = CurrentLine[CurrentPos];
    if (c == '\\' && (Peek() == quote || Peek() == '\\')) {
      text += c;
      CurrentPos++;
    } else if (c == quote) {
      if (quote != '"' || Peek() != '"') break;
      text += c;
      CurrentPos++;
    }
    value += CurrentLine[CurrentPos];
    text += CurrentLine[CurrentPos];
    CurrentPos++;
  }
  if (Cur() == quote) {
    text += quote;
    CurrentPos++;
  }
  GetSep();
  builder.TagParamText(Sep, value.c_str());
}

// One parameter: an optional name and "=", then a number or a string.
void Scanner::ReadWideParam() {
  std::string text, name;
  if (IsLetter(Cur())) {
    size_t start = CurrentPos;
    while (IsLetter(Cur()) || IsNumber(Cur())) CurrentPos++;
    name = CurrentLine.substr(start, CurrentPos - start);
    SkipBlanks();
    if (Cur() != '=') {
      DoError(kScoreParameterExpected, -1);
      return;
    }
    CurrentPos++;
    SkipBlanks();
    text = CurrentLine.substr(start, CurrentPos - start);
  }
  char c = Cur();
  if (IsNumber(c) || c == '+' || c == '-')
    ReadWideNumber(text);
  else if (c == '"' || c == '\'')
    ReadWideString(text);
  else
    DoError(kScoreParameterExpected, -1);
  if (!result.Error) builder.ParamSource(name.empty() ? nullptr : name.c_str(), text.c_str());
}

// In the wider syntax, true when the separator just collected holds blanks
// only; it is then dropped, because the note goes on (its octave or
// duration follows). Notes are written afresh, so the blanks are not kept.
bool Scanner::BlanksOnly() {
  if (!WideSyntax || SepPos == 0 || !OnlyBlanks(Sep)) return false;
  Sep.clear();
  SepPos = 0;
  return true;
}

// True when the note being read goes on with a part of its duration ("*",
// "/" or a dot) at the current character. The original subset needs it to
// follow directly; the wider syntax lets blanks stand before it, and drops
// them, since notes are written afresh.
bool Scanner::DurationFollows() {
  char c = Cur();
  if (c != '*' && c != '/' && c != '.') return false;
  return SepPos == 0 || BlanksOnly();
}

// The length of the longest GUIDO note name at the current position, 0 for
// none. Names run together without a separator ("ccccc", "fe", "eb1") are
// read as GUIDO reads them: at each position the longest name.
size_t Scanner::GuidoNameLength() {
  static const char* const names[] = {"c",   "d",   "e",   "f",   "g",   "a",     "b",  "h",
                                      "cis", "dis", "fis", "gis", "ais", "do",    "re", "mi",
                                      "fa",  "sol", "la",  "si",  "ti",  "empty", "_"};
  size_t best = 0;
  for (const char* name : names) {
    size_t len = std::strlen(name);
    if (len > best && CurrentLine.compare(CurrentPos, len, name) == 0) best = len;
  }
  return best;
}

// Names whose notes are silent on purpose, and so need no warning.
bool IsRestName(const std::string& name) { return name == "_" || name == "empty"; }

// A note name that has no key plays nothing: the note becomes a rest. That
// is what the score says for "_" and "empty"; for any other name (a typing
// error, a name of another language) the run says so.
void Scanner::WarnOfRestName(const std::string& name) {
  if (KeyOfNoteName(name.c_str(), WideSyntax) == NoNameKey && !IsRestName(name))
    result.Warnings.push_back({PossibleErrorLineNr, PossibleErrorPos, name});
}

// Reads the note name at the current position. In the wider syntax each
// name of a run of names but the last is a note of its own, with the octave
// and duration carried over; a letter that no name begins with is error 20.
// False when an error stopped the note.
bool Scanner::ReadNoteName(std::string& name) {
  if (!WideSyntax) {
    while (SepPos == 0 && IsLetter(Cur())) {
      name += Cur();
      CurrentPos++;
      GetSep();
    }
    return true;
  }
  for (;;) {
    size_t length = GuidoNameLength();
    if (length == 0) {
      DoError(kScoreItemExpected, -1);
      return false;
    }
    name.assign(CurrentLine, CurrentPos, length);
    CurrentPos += length;
    GetSep();
    if (SepPos != 0 || !IsLetter(Cur())) return true;
    builder.Note(Sep, name.c_str(), "", octave, duration);
    SavePos();  // the next note begins here
  }
}

void Scanner::ReadNote() {
  std::string name, accidentals;
  GetSep();
  if (!ReadNoteName(name)) return;
  while (SepPos == 0 && (Cur() == '#' || Cur() == '&')) {
    accidentals += Cur();
    CurrentPos++;
    GetSep();
  }
  if (SepPos == 0 || ((IsNumber(Cur()) || Cur() == '+' || Cur() == '-') && BlanksOnly())) {
    long start = static_cast<long>(CurrentPos);
    long value = ReadLong(true);
    if (SignSeen || NumberLength > 0) {  // a lone sign sets octave 0
      if (NumberOverflow || value < INT16_MIN || value > INT16_MAX) {
        DoError(kScoreOctaveOutOfRange, start);
        return;
      }
      octave = static_cast<int>(value);
    }
  }
  frac length = duration;
  if (DurationFollows()) {
    long numerator = 1, denominator = 1;
    bool specified = false;
    if (Cur() == '*') {
      specified = true;
      CurrentPos++;
      numerator = ReadLong(false);
      // A rest may last no time in the wider syntax (it carries tags); a
      // note with a key may not, since its key would never be released.
      bool zeroAllowed =
          WideSyntax && NumberLength > 0 && KeyOfNoteName(name.c_str(), WideSyntax) == NoNameKey;
      if ((numerator == 0 && !zeroAllowed) || NumberOverflow) {
        DoError(kScoreNumeratorExpected, -1);
        return;
      }
    }
    if (DurationFollows() && Cur() == '/') {
      specified = true;
      CurrentPos++;
      denominator = ReadLong(false);
      if (denominator == 0 || NumberOverflow) {
        DoError(kScoreDenominatorExpected, -1);
        return;
      }
    }
    // GUIDO carries a note's length and its dots apart: a dot without a
    // length dots the undotted length carried over ("c/8. d." is two
    // c/8.), in the wider syntax; the original subset refuses it.
    if (specified || !WideSyntax) length = frac(numerator, denominator);
    if (!specified && WideSyntax) length = undottedDuration;
    if (DurationFollows() && Cur() == '.' && !specified && !WideSyntax) {
      DoError(kScoreDotWithoutLength, -1);
      return;
    }
    if (specified && length.n != 0) undottedDuration = length;
    frac add = length;
    while (DurationFollows() && Cur() == '.') {
      bool exact = ExactProduct(add, frac(1, 2), add);
      exact = ExactSum(length, add, length) && exact;
      if (!exact) {
        DoError(kScoreDottedLengthTooLong, -1);
        return;
      }
      CurrentPos++;
      GetSep();
    }
  }
  // A rest of no length does not pass its length on: the notes after it
  // would otherwise hold their keys for no time, never released.
  if (length.n != 0) duration = length;
  builder.Note(Sep, name.c_str(), accidentals.c_str(), octave, length);
  WarnOfRestName(name);
}

void Scanner::DoParse() {
  ParamMode = false;
  while (!Eof) {
    char c = Cur();
    SavePos();
    SeparatorTookComma = false;
    if (ParamMode) {
      if (WideSyntax)
        ReadWideParam();
      else if (IsNumber(c) || c == '+' || c == '-')
        ReadParamNumber();
      else if (c == '"')
        ReadParamText();
      else
        DoError(kScoreParameterExpected, -1);
      if (result.Error || Eof) break;  // an unfinished list at the end is not reported
      if (Cur() == '>') {
        CurrentPos++;
        // Outside the list again: a comma after ">" separates voices.
        ParamMode = false;
        GetSep();
        builder.EndParameter(Sep);
      } else if (!SeparatorTookComma) {
        DoError(kScoreListGoesOn, -1);
      }
    } else if (const char* at = c ? std::strchr(kDelimitChars, c) : nullptr) {
      unsigned char i = static_cast<unsigned char>(at - kDelimitChars);
      if (i % 2) {
        if (Brackets.empty()) {
          DoError(kScoreNoOpeningBracket, -1);
          break;
        }
        unsigned char open = Brackets.back();
        Brackets.pop_back();
        if (open != i - 1) {
          DoError(kNotClosed[open / 2], -1);
          break;
        }
      } else {
        if (Brackets.size() >= MaxBracketDepth) {
          DoError(kScoreNestedTooDeep, -1);
          break;
        }
        Brackets.push_back(i);
        if (WideSyntax && c == '[') {
          octave = 1;
          duration = undottedDuration = frac(1, 4);
        }
      }
      CurrentPos++;
      GetSep();
      void (TreeBuilder::*const operations[])(const std::string&) = {
          &TreeBuilder::BeginSegment, &TreeBuilder::EndSegment, &TreeBuilder::BeginSequence,
          &TreeBuilder::EndSequence,  &TreeBuilder::BeginRange, &TreeBuilder::EndRange};
      (builder.*operations[i])(Sep);
    } else if (c == '\\') {
      ReadTag();
    } else if (c == '|') {
      CurrentPos++;
      GetSep();
      builder.Tag(Sep, "|");
    } else if (c == ',') {
      if (Brackets.empty() || Brackets.back() != 0) {
        DoError(kScoreUnexpectedComma, -1);
        break;
      }
      CurrentPos++;
      GetSep();
      builder.Comma(Sep);
    } else if (IsLetter(c)) {
      ReadNote();
    } else {
      DoError(kScoreItemExpected, -1);
    }
    if (result.Error) break;
  }
}

}  // namespace

void Scanner::Run(std::FILE* file) {
  Lines.file = file;
  Lines.buffer.resize(1 << 16);
  LeadingSep = true;
  GetSep();
  LeadingSep = false;
  builder.StartSep(Sep);
  if (!result.Error) DoParse();
  if (!result.Error) {
    result.Tree = builder.Finish(ParamMode);  // may build a tag still pending
    result.HasAlterTags = builder.BuiltAlterTag();
  }
}

const MessageTexts* ScoreErrorTexts(int nr) {
  if (nr < 0 || nr >= ReaderErrorCount || ReaderErrorText[nr].german[0] == '\0') return nullptr;
  return &ReaderErrorText[nr];
}

void ScanScore(const char* fileName, const ScoreReadOptions& options, GuidoReadResult& result) {
  result = GuidoReadResult();
  // Only a regular file is a score (files/input_file). One that cannot be
  // opened has no line to show: its message names it and the reason.
  InputFailure failure;
  std::FILE* file = fileName ? OpenInputStream(fileName, &failure) : nullptr;
  if (!file) {
    bool notAFile = failure.error == InputError::NotAFile;
    ScoreErrorNumber nr = notAFile ? kScoreNotAFile : kScoreCannotOpen;
    result.Error = Message(MessageTable::Score, nr, ScoreErrorTexts(nr));
    result.Error.file = fileName ? fileName : "";
    if (!notAFile) {
      result.Error.arguments = {result.Error.file};
      if (failure.system_error) result.Error.detail = SystemErrorText(failure.system_error);
    }
    return;
  }
  Scanner(fileName, options, result).Run(file);
  std::fclose(file);  // a failure to close loses nothing that was read
}

}  // namespace kvar
