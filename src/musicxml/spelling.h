// Spelling a retuned pitch as MusicXML writes it: the written key is the
// nearest semitone of the sounding pitch less the part's transposition,
// the rest of the pitch is added to <alter>. The step is the input's where
// the written semitone is unchanged; otherwise sharps where the key
// signature has sharps or none, flats where it has flats. A pitch exactly
// between two semitones keeps the input's key when it is one of them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/performance.h"

namespace kvar {
namespace musicxml {

struct SpelledPitch {
  char step = 'C';
  int octave = 4;
  int semitones = 0;     // the step's alteration to the written semitone
  double deviation = 0;  // the rest, within half a semitone
  double alter() const { return semitones + deviation; }
};

// pitch: the engine's; inputKey: the sounding key the note was played at;
// inputStep, inputOctave, inputWrittenKey: the input's written pitch.
SpelledPitch Spell(Pitch pitch, int64_t inputKey, int64_t transpose, char inputStep,
                   int inputOctave, int64_t inputWrittenKey, int fifths);

// The semitone of a natural step (C 0 ... B 11), -1 for another letter.
int NaturalSemitone(char step);

// The alteration the key signature fifths gives step (-1, 0 or 1).
int KeySignatureAlter(int fifths, char step);

// The text of an <alter>: an integer where it is one at six decimals,
// otherwise six decimals ("-0.137000").
std::string AlterText(double alter);

// The <accidental> of a whole alteration ("flat", "natural", ...); empty
// beyond double sharp and flat.
const char* AccidentalName(int semitones);

}  // namespace musicxml
}  // namespace kvar
