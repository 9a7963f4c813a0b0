// Writes the engine's retuning into the score document, in place. Each
// played note's <pitch> becomes its written key and the deviation in
// <alter>; <accidental>s follow the new semitones. A note whose pitch
// changes while it sounds becomes tied pieces, and so does every note of
// its chord at that instant, so that the chord stays a chord; a piece gets
// <type> and <dot>s where its value can be written so. Where a piece
// starts at a time the part's <divisions> cannot express, the part's
// divisions are raised (and its durations scaled) from that measure on.
// A note whose key has no tone in the tone system in force becomes a rest.
#pragma once

#include "musicxml/retuning_record.h"
#include "musicxml/score.h"

namespace kvar {
namespace musicxml {

struct WriteOptions {
  // Each note's deviation in cents as a lyric line (number "cents") under it.
  bool cents = false;
};

void WriteRetuning(Score* score, const RetuningRecord& record, const WriteOptions& options);

// The <type> of a value in whole notes ("quarter" for 1/4) and its number
// of dots; false when no type with up to three dots has it.
bool NoteType(ScoreTime value, const char** type, int* dots);

}  // namespace musicxml
}  // namespace kvar
