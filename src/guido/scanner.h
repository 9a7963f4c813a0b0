// The GUIDO scanner: reads a score file and drives the tree builder.
//
// ScanScore reads the file line by line and calls one tree builder
// operation per item (brackets, tags, parameters, notes, commas; see
// tree_builder.h), each with the separator that follows the item. It stops
// at the first error and leaves it in the result as a Message (its number,
// line and column) beside the text of its line; ReaderErrorText holds the
// texts. With the option WideSyntax it
// reads the wider GUIDO syntax that other programs write; otherwise the
// original subset only. All state of a scan lives in one object on the
// stack, so scans may run in several threads at once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "guido/frac.h"
#include "guido/score_reader.h"

namespace kvar {

// Scans one score file and builds its tree into result (its error and
// warnings when the scan fails). ScoreReader::Read is the way in.
void ScanScore(const char* fileName, const ScoreReadOptions& options, GuidoReadResult& result);

// The numbers of the score reader's errors: the rows of ReaderErrorText.
enum ScoreErrorNumber : int {
  kScoreNoError = 0,
  kScoreNoOpeningBracket = 1,    // a closing bracket without its opening one
  kScoreSegmentNotClosed = 2,    // '}' expected
  kScoreSequenceNotClosed = 3,   // ']' expected
  kScoreRangeNotClosed = 4,      // ')' expected
  kScoreNestedTooDeep = 5,       // brackets nested deeper than MaxBracketDepth
  kScoreParameterExpected = 10,  // in a tag's parameter list
  kScoreListGoesOn = 11,         // '>' or ',' expected after a parameter
  kScoreNumberOutOfRange = 12,   // an integer parameter beyond 16 bits, a real one's beyond 32
  kScoreItemExpected = 20,       // a note, a tag or an opening bracket expected
  kScoreNumeratorExpected = 21,  // zero or beyond 32 bits
  kScoreDenominatorExpected = 22,
  kScoreDotWithoutLength = 23,
  kScoreUnexpectedComma = 24,      // a comma outside a segment
  kScoreOctaveOutOfRange = 25,     // beyond 16 bits
  kScoreDottedLengthTooLong = 26,  // no 32-bit fraction holds it
  kScoreCannotOpen = 30,           // arguments: the file; detail: the system's reason
  kScoreCannotClose = 31,          // never raised
  kScoreReadError = 32,
  kScoreZeroByte = 33,
  kScoreNotAFile = 34,              // a folder, FIFO, device or socket
  kScoreMustBeginWithBracket = 40,  // never raised
  kScoreRangeWithoutTag = 41,       // never raised
};

// Messages by error number, in German and English, Latin-1; numbers without
// a message are "" in both.
const int ReaderErrorCount = 42;
extern const MessageTexts ReaderErrorText[ReaderErrorCount];
// The texts of error nr; nullptr for a number without one.
const MessageTexts* ScoreErrorTexts(int nr);

// Open brackets ("{", "[" or "(") nested deeper than this stop the scan with
// error 5, so that no later stage meets unbounded nesting.
const size_t MaxBracketDepth = 10000;

}  // namespace kvar
