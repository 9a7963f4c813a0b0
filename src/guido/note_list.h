// The notes of a score as a list of (onset, key, duration), for comparing
// what two scores play.
//
// Sequences play their contents one after another, the comma-separated
// voices of a segment all start with the segment, which lasts as long as
// its longest voice; ranges and tags take no time. Notes without a key
// (rests, names such as "empty") take their time but are not listed.
#pragma once

#include <string>
#include <vector>

#include "guido/frac.h"
#include "guido/token_tree.h"

namespace kvar {

struct ScoreNote {
  frac Onset;
  int Key;  // GisNote::GetKey, the key as written (octave tags not applied)
  frac Duration;
};

// The keyed notes of the chain that starts at first, ordered by onset, key
// and duration (equal fractions in any form compare equal).
std::vector<ScoreNote> NoteList(GisToken* first);

// One line per note: onset, key and duration, fractions reduced.
std::string NoteListText(const std::vector<ScoreNote>& notes);

}  // namespace kvar
