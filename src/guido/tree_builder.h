// The tree builder: turns the scanner's calls into a token tree.
//
// Every token gets a copy of the separator that followed its item; the
// punctuation without a token of its own ("<", ">", parameter commas, the
// "(" of a range) is appended to the separator of the tag or parameter
// before it, so that the tree writes the source text back. A tag read by the
// scanner stays pending until the next item: a "(" turns it into the begin
// of a range, anything else completes it as a plain tag.
#pragma once

#include <string>
#include <vector>

#include "guido/frac.h"
#include "guido/token_tree.h"

namespace kvar {

// Reads a score file. Returns the root of its tree (owned by the caller), or
// nullptr when the scan failed; the scanner's error fields then describe it.
GisToken* GisParse(const char* FileName);

// Builder operations, called by the scanner after each item. Each reads
// gsp::Sep and returns an error number; none of them fails (0).
int StartSep();
int EndSegment();
int BeginSequenz();
int EndSequenz();
int BeginRange();
int EndRange();
int BeginParameter();
int EndParameter();
int Tag(const char* name);
int TagParaInt(long i);
int TagParaReal(double x);
int TagParaStr(const char* s);
// Records how the parameter just read was written: its name (nullptr for a
// positional one) and its source text. Used by the wider syntax only.
int ParaSource(const char* name, const char* text);
int Note(const char* name, const char* accedentials, int octave, frac duration);

// Builder state, valid during one GisParse.
namespace gis_builder {
extern GisToken* Root;      // first token of the tree being built
extern GisToken** Current;  // the link that receives the next token
extern std::vector<GisToken*> OpenBrackets;   // open sequences and segments, innermost last
extern std::vector<GisTagBegin*> OpenRanges;  // open ranges, innermost last
extern bool TagMode;         // a tag is pending
extern std::string TagName;  // its name
extern std::string TagSep;   // its separator, with "<", ">" or "(" folded in
extern GisToken* Para;       // its first parameter
extern GisToken* LastPara;   // its last parameter
}  // namespace gis_builder

}  // namespace kvar

// Offered under these names to outside callers as well.
extern "C" int BeginSegment();
extern "C" int Comma();
