// Key names: the step of the key within its octave and the octave counted
// from key 0, named by a table of the twelve steps.
#include "engine/key_names.h"

namespace kvar {

namespace {

const char* const kStepNames[12] = {"c",  "c#", "d",  "d#", "e",  "f",
                                    "f#", "g",  "g#", "a",  "a#", "b"};
const char* const kScientificStepNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                              "F#", "G",  "G#", "A",  "A#", "B"};

// The step (0 for c) and the octave counted from key 0, for any key.
void step_and_octave(int key, int& step, int& octave) {
  step = key % 12;
  octave = key / 12;
  if (step < 0) {
    step += 12;
    --octave;
  }
}

}  // namespace

std::string key_note_name(int key) {
  int step, octave;
  step_and_octave(key, step, octave);
  return kStepNames[step] + std::to_string(octave - 5);
}

std::string scientific_note_name(int key) {
  int step, octave;
  step_and_octave(key, step, octave);
  return kScientificStepNames[step] + std::to_string(octave - 1);
}

std::string note_name(int key, NoteNaming naming) {
  if (naming == NoteNaming::Score) return key_note_name(key);
  return scientific_note_name(key) + " / " + key_note_name(key);
}

std::string short_note_name(int key, NoteNaming naming) {
  return naming == NoteNaming::Score ? key_note_name(key) : scientific_note_name(key);
}

}  // namespace kvar
