// The picture of a tuning program (kvar tuning /svg): each tone system as
// a ladder of its tones against the 12 equal-tempered semitones, one rung a
// key with its note name, its cents above the anchor and its deviation
// from equal temperament, coloured on the scale of the score picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/retuning_tables.h"
#include "engine/key_names.h"
#include "engine/performance.h"

namespace kvar {
namespace svg {

// One tone system as the pictures need it: key anchor + i plays tones[i]
// (i below the width), every period higher for each period further up.
struct ToneLadder {
  std::string title;  // the tone system's name, or what the caller calls it
  int anchor = 60;
  std::vector<Pitch> tones;                        // one period from the anchor; silent: no tone
  int64_t period = 12 * Pitch::kUnitsPerSemitone;  // in pitch units

  int Width() const { return static_cast<int>(tones.size()); }
  // The pitch of any key, as the engine computes it.
  Pitch PitchOfKey(int key) const;
  // True when every key plays its equal-tempered pitch.
  bool EqualTempered() const;
  // The deviation from equal temperament, in cents, of the anchor's tone,
  // or of the first tone above it when the anchor has none. False when the
  // system has no tone at all.
  bool AnchorDeviation(double& cents) const;
};

// A tone system of the run-time tables as a ladder (a tone of 0 is a key
// without tone).
ToneLadder LadderOf(const std::string& title, const ToneSystem& tones);

// The whole SVG document showing every ladder, titled "Tone systems of
// <source>"; an empty list gives a picture that says there is none.
// naming is how it names the keys (the driver's choice for the reader).
std::string DrawTuningPicture(const std::string& source, const std::vector<ToneLadder>& ladders,
                              NoteNaming naming = NoteNaming::Score);

}  // namespace svg
}  // namespace kvar
