// Note lists: what a score says is played, voice by voice, independent of
// how it is spelled. For every voice of a token tree (the top level, the
// contents of each sequence, each comma-separated voice of each segment, at
// any depth) the list holds the notes that have a key, in score order, each
// with its onset from the start of the score, its key number with the
// octave shift of \oct tags applied, and its duration, all exact.
//
// Two trees that play the same notes give equal lists however their rests
// are written (merged, split, or left off the end of a voice) and whatever
// \alter ranges surround the notes. Ties can optionally be read as what they
// mean: the pieces of one note joined under a \tie range count as a single
// note whose duration is their sum.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "guido/frac.h"
#include "guido/token_tree.h"

namespace kvar {

struct ListedNote {
  frac Onset;  // from the start of the score
  int Key;     // GetKey plus 12 times the octave shift in force
  frac Duration;
};

// The notes of each voice, keyed by the voice's place in the tree: "" is the
// top level; a voice inside it appends "/n" for the n-th container of its
// chain (counting sequences and segments alike, from 1) when that container
// is a sequence, and "/n.k" for voice k of it when it is a segment. Voices
// without notes are left out, so voices that hold only rests or tags never
// count.
using VoiceNotes = std::map<std::string, std::vector<ListedNote>>;

struct NoteListOptions {
  // Join, within one voice, a note to the one before it when both stand
  // under the same outermost \tie range, have the same key and follow each
  // other without a gap.
  bool JoinTies = false;
  // The names have the keys of the wider syntax (KeyOfNoteName).
  bool WideSyntax = false;
};

// The note lists of the chain that starts at first (normally a tree's root).
// Time is the sum of the durations in a chain; a sequence lasts as long as
// its contents, a segment as long as its longest voice. An \oct tag whose
// first parameter is an integer sets the octave shift: plain tags replace
// each other, ranges nest and restore the shift before them when they end;
// a nested voice starts with the shift in force where its container stands
// and changes nothing outside itself. Nesting depth is handled without
// recursion.
VoiceNotes ListNotes(const GuidoToken* first, const NoteListOptions& options = {});

// A fraction in lowest terms with a positive denominator: "3/8", "2", "0".
std::string FracText(frac f);

// A canonical text of the lists, one voice per block: a line "voice <key>"
// and then a line "<onset> <key> <duration>" per note, fractions in lowest
// terms (3/8, 2, 0). Equal texts mean equal lists.
std::string DumpNotes(const VoiceNotes& voices);

}  // namespace kvar
