// The GUIDO scanner: reads a score file and drives the tree builder.
//
// GspParse reads the file line by line and calls one builder operation per
// item (brackets, tags, parameters, notes, commas; see tree_builder.h), each
// after the separator that follows the item has been collected into gsp::Sep.
// It stops at the first error and leaves its number, line, column and line
// text in the Gsp* fields below; GspErrorText gives the message. With
// GisWideSyntax (token_tree.h) it reads the wider GUIDO syntax that other
// programs write; otherwise the original subset only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "guido/frac.h"

namespace kvar {

// Scans one score file; returns the error number, 0 on success.
int GspParse(const char* FileName);

// The comments in a separator as the scanner reads them ("(*" opens a
// comment inside a % comment too; a line feed ends a % comment, even with
// such a comment open in it), each preceded by a blank, each % comment
// followed by a line feed and comments open at the end closed, so that the
// text can stand after any other separator. Empty when there is none.
std::string SeparatorComments(const char* sep);

// The first character of text that is neither white space nor part of a
// comment, by the same rules; nullptr when there is none.
const char* AfterSeparator(const char* text);

// The value the reader gives the real parameter text "integer.digits": the
// integer part exactly, the fraction in single precision (divided by ten
// once per digit, or, for more digits than 32 bits hold, as one decimal
// fraction), with the sign of the integer part (negative: it was written
// with "-").
double ParaRealValue(long integer, bool negative, const std::string& digits);

// The first error of the last scan; 0 when it succeeded. Set by GspParse,
// valid until the next scan.
extern int GspError;
extern long GspErrorLineNr;  // 1-based line, 0 when the file could not be opened
extern long GspErrorPos;     // 0-based column
extern std::string GspErrorLine;  // text of that line, without its line end
extern long GspCurrentLineNr;     // lines read so far in the current scan

// A note read as a rest because its name has no key (other than "_" and
// "empty", which are rests by intent), in the order read: its 1-based line,
// 0-based column (counted as for errors) and name. Set by GspParse, valid
// until the next scan.
struct GspWarning {
  long LineNr;
  long Pos;
  std::string Name;
};
extern std::vector<GspWarning> GspWarnings;

// Messages by error number, in German and English, Latin-1; numbers without
// a message are "" in both.
struct GspErrorTexts {
  const char* german;
  const char* english;
};
const int GspErrorCount = 42;
extern const GspErrorTexts GspErrorText[GspErrorCount];

// Open brackets ("{", "[" or "(") nested deeper than this stop the scan with
// error 5, so that no later stage meets unbounded nesting.
const size_t GspMaxBracketDeep = 10000;

// Scanner state, owned by GspParse; the tree builder reads Sep.
namespace gsp {
extern std::string Sep;     // the separator collected last
extern size_t SepPos;       // its length; non-zero when a separator ended the item
extern bool Komma;          // the last separator took a comma (only inside < >)
extern bool ParaMode;       // inside a tag's parameter list
extern std::string CurrentLine;  // the line being scanned, without its line end
extern size_t CurrentPos;        // index of the current character in it
extern bool Eof;                 // no more lines
extern std::vector<unsigned char> Brackets;  // open brackets as indexes into "{}[]()"
extern int octave;       // default octave, carried over from note to note
extern frac duration;    // default duration, likewise
extern frac undottedDuration;  // in the wider syntax, the default duration without its dots
}  // namespace gsp

}  // namespace kvar
