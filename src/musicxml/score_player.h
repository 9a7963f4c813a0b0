// Plays a Score into the engine: its sounding notes and tuning directions
// merged over all parts into one time-ordered performance. At one instant
// the notes that end are released first, then the directions are applied
// in document order, then grace notes are heard, then the notes that begin
// are struck, so that a harmony is made of what sounds together and a
// direction before a note applies to it. Grace notes do not go into the
// engine as keys (they start no harmony): the GraceListener hears them at
// their place and gives them the pitch in force there.
#pragma once

#include "engine/performance.h"
#include "musicxml/score.h"

namespace kvar {
namespace musicxml {

class GraceListener {
 public:
  virtual ~GraceListener() = default;
  virtual void grace_note(ScoreTime time, NoteId id, int instrument, int key) = 0;
};

// The velocity of every note struck: MusicXML dynamics are not read.
constexpr int kVelocity = 64;

void PlayScore(const Score& score, PerformanceInput* input, GraceListener* graces);

// When the sounding part of a note ends, for a playback that releases a note
// before its written end as the MIDI file of a GUIDO score does: after 4/5
// of its duration, 3/5 with a staccato (or staccatissimo, spiccato), 9/10
// with a tenuto or detached-legato, on the chain's first element. A tied
// chain is one note, measured whole.
ScoreTime ArticulatedEnd(const Score& score, const Sound& sound);

}  // namespace musicxml
}  // namespace kvar
