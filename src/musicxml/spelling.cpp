// Pitch spelling for the MusicXML writer; exact arithmetic on the engine's
// fixed-point pitch decides the nearest semitone, so a pitch exactly half
// way is recognised as such.
#include "musicxml/spelling.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kvar {
namespace musicxml {

namespace {

struct Spelling {
  char step;
  int semitones;
};
// Indexed by semitone above C: 10 is A sharp here and B flat in kFlats. Neither table holds B
// sharp or C flat, so a step lies in the same octave as its semitone.
constexpr Spelling kSharps[12] = {{'C', 0}, {'C', 1}, {'D', 0}, {'D', 1}, {'E', 0}, {'F', 0},
                                  {'F', 1}, {'G', 0}, {'G', 1}, {'A', 0}, {'A', 1}, {'B', 0}};
constexpr Spelling kFlats[12] = {{'C', 0},  {'D', -1}, {'D', 0},  {'E', -1}, {'E', 0},  {'F', 0},
                                 {'G', -1}, {'G', 0},  {'A', -1}, {'A', 0},  {'B', -1}, {'B', 0}};

// Rounds down where C++ division rounds towards zero: -1 / 12 gives 0, FloorDiv gives -1. Spell
// needs this for a remainder and a table index that are not negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int NaturalSemitone(char step) {
  switch (step) {
    case 'C':
      return 0;
    case 'D':
      return 2;
    case 'E':
      return 4;
    case 'F':
      return 5;
    case 'G':
      return 7;
    case 'A':
      return 9;
    case 'B':
      return 11;
    default:
      return -1;
  }
}

int KeySignatureAlter(int fifths, char step) {
  static constexpr char kSharpOrder[] = "FCGDAEB";
  static constexpr char kFlatOrder[] = "BEADGCF";
  // The signature alters the first |fifths| letters of its order: 2 sharpens F and C, -2 flattens
  // B and E.
  if (fifths > 0) {
    const char* at = strchr(kSharpOrder, step);
    return at && at - kSharpOrder < fifths ? 1 : 0;
  }
  if (fifths < 0) {
    const char* at = strchr(kFlatOrder, step);
    return at && at - kFlatOrder < -fifths ? -1 : 0;
  }
  return 0;
}

SpelledPitch Spell(Pitch pitch, int64_t inputKey, int64_t transpose, char inputStep,
                   int inputOctave, int64_t inputWrittenKey, int fifths) {
  const int64_t unit = Pitch::kUnitsPerSemitone;
  int64_t below = FloorDiv(pitch.units, unit);
  int64_t rest = pitch.units - below * unit;
  int64_t nearest;
  // Doubling the remainder keeps the comparison in whole numbers, so half way is met exactly.
  if (2 * rest < unit) {
    nearest = below;
  } else if (2 * rest > unit) {
    nearest = below + 1;
  } else {
    // At half way the input key wins if it is the lower one; otherwise the upper is taken. E (64)
    // sounding at 63.5 stays 64 with deviation -0.5.
    nearest = inputKey == below ? below : below + 1;
  }
  SpelledPitch s;
  // Taken before the transposition, which moves the written key but not the deviation.
  s.deviation = static_cast<double>(pitch.units - nearest * unit) / static_cast<double>(unit);
  int64_t written = nearest - transpose;
  // Keeps an unusual input spelling: B sharp 3 is written key 60, and 60 - 59 gives semitones 1.
  if (written == inputWrittenKey) {
    s.step = inputStep;
    s.octave = inputOctave;
    s.semitones = static_cast<int>(written - (12 * (inputOctave + 1) + NaturalSemitone(inputStep)));
    return s;
  }
  // Key 70 gives octave 4 and index 70 - 60 = 10.
  int64_t octave = FloorDiv(written, 12) - 1;
  const Spelling& sp = (fifths < 0 ? kFlats : kSharps)[written - 12 * (octave + 1)];
  s.step = sp.step;
  s.octave = static_cast<int>(octave);
  s.semitones = sp.semitones;
  return s;
}

std::string AlterText(double alter) {
  // Formatted by hand: a score has an <alter> for nearly every note.
  if (!(std::fabs(alter) < 1e12)) alter = 0;  // beyond any alteration a note can have
  int64_t micro = std::llround(alter * 1e6);
  bool negative = micro < 0;
  // Negated as unsigned, which cannot overflow.
  uint64_t magnitude = negative ? -static_cast<uint64_t>(micro) : static_cast<uint64_t>(micro);
  std::string text = std::to_string(magnitude / 1000000);
  uint64_t fraction = magnitude % 1000000;
  if (fraction != 0) {
    char digits[8];
    // Filled from the last digit back, so leading zeros stay: 1.05 becomes "1.050000".
    for (int i = 5; i >= 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
    text += '.';
    text.append(digits, 6);
  }
  return negative && text != "0" ? "-" + text : text;
}

const char* AccidentalName(int semitones) {
  switch (semitones) {
    case -2:
      return "flat-flat";
    case -1:
      return "flat";
    case 0:
      return "natural";
    case 1:
      return "sharp";
    case 2:
      return "double-sharp";
    default:
      return "";
  }
}

}  // namespace musicxml
}  // namespace kvar
