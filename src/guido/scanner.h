// The GUIDO scanner: reads a score file and drives the tree builder.
//
// ScanScore reads the file line by line and calls one tree builder
// operation per item (brackets, tags, parameters, notes, commas; see
// tree_builder.h), each with the separator that follows the item. It stops
// at the first error and leaves its number, line, column and line text in
// the result; ReaderErrorText gives the message. With the option WideSyntax it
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

// Messages by error number, in German and English, Latin-1; numbers without
// a message are "" in both.
struct ReaderErrorTexts {
  const char* german;
  const char* english;
};
const int ReaderErrorCount = 42;
extern const ReaderErrorTexts ReaderErrorText[ReaderErrorCount];

// Open brackets ("{", "[" or "(") nested deeper than this stop the scan with
// error 5, so that no later stage meets unbounded nesting.
const size_t MaxBracketDepth = 10000;

}  // namespace kvar
