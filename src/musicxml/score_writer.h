// Writes the engine's retuning into the score document, in place. Each
// played note's <pitch> becomes its written key and the deviation in
// <alter>; <accidental>s follow the new semitones. A note whose pitch
// changes while it sounds becomes tied pieces, and so does every note of
// its chord at that instant, so that the chord stays a chord; a piece gets
// <type> and <dot>s where its value can be written so. Where a piece
// starts at a time the part's <divisions> cannot express, the part's
// divisions are raised (and its durations scaled) from that measure on.
// A note whose key has no tone in the tone system in force becomes a rest,
// and so does one whose pitch lies outside the octaves MusicXML writes (0
// to 9); of a chord the notes that sound stay a chord, headed by the first
// of them, and a chord of which none sounds becomes one rest.
//
// Readers that drop an alteration's decimals still land on the semitone:
// a note whose fractional <alter> goes with a sharp or flat that the key
// signature or the measure gives gets that accidental in a transparent
// colour (<accidental> has no print-object), which such readers take for
// the semitone and engravers do not show. WriteOptions::semitones writes whole alterations
// instead, the deviation in cents below the note.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "musicxml/errors.h"
#include "musicxml/retuning_record.h"
#include "musicxml/score.h"

namespace kvar {
namespace musicxml {

struct WriteOptions {
  // Each note's deviation in cents as a lyric line under it (name "cents",
  // numbered after the part's own lyrics; each note of a chord on a line
  // of its own).
  bool cents = false;
  // Every <alter> the whole semitones of the written key alone, the
  // deviation in the cents line (as with cents), for readers that take
  // only whole alterations.
  bool semitones = false;
};

// What the writer wrote otherwise than the performance sounds it, a part
// at a time.
struct WriteWarning {
  ErrorCode code = ErrorCode::None;  // NotesBeyondOctaves
  std::string part;                  // the part's id, and its name in parentheses
  std::string measure;               // the number of the first measure concerned
  int64_t notes = 0;                 // how many notes
  // "part P1 (Flute), measure 3: <text>: 2"
  std::string Message() const;
};

// Writes the record into the score's document; the warnings, part by part
// in the order of the parts.
std::vector<WriteWarning> WriteRetuning(Score* score, const RetuningRecord& record,
                                        const WriteOptions& options);

// The <type> of a value in whole notes ("quarter" for 1/4) and its number
// of dots; false when no type with up to three dots has it.
bool NoteType(ScoreTime value, const char** type, int* dots);

}  // namespace musicxml
}  // namespace kvar
