// General MIDI names: program names and "MIDI n", dynamics.
#include "midi/general_midi.h"

#include <gtest/gtest.h>

namespace kvar {
namespace {

// The closing loop also proves that no two names are equal when case is ignored: the lookup
// returns the first match, so a repeated name would give the lower program and fail.
TEST(GeneralMidiTest, ProgramNames) {
  struct Case {
    const char* name;
    int program;
  } cases[] = {
      {"Acoustic Grand Piano", 0},
      {"acoustic grand piano", 0},
      {"  Church Organ ", 19},
      {"FLUTE", 73},
      {"Acoustic Guitar (nylon)", 24},
      {"Gunshot", 127},
      {"Lead 8 (bass + lead)", 87},
      {"MIDI 1", 0},
      {"midi 128", 127},
      {"MIDI  20", 19},
      {"MIDI 0", -1},
      {"MIDI 129", -1},
      {"MIDI", -1},
      {"MIDI 1x", -1},
      {"MIDI1", -1},
      {"Piano", -1},
      {"", -1},
      {"Flute 2", -1},
  };
  // The name is streamed into the message because the numbers alone would not tell which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(GeneralMidiProgram(c.name), c.program) << c.name;
  // Every name of the table finds its own program.
  for (int p = 0; p < 128; ++p) EXPECT_EQ(GeneralMidiProgram(GeneralMidiProgramName(p)), p);
}

// "ffff" begins with a valid dynamic and must still be refused, while "FF" shows that case is
// ignored.
TEST(GeneralMidiTest, Dynamics) {
  struct Case {
    const char* dynamic;
    int velocity;
  } cases[] = {{"ppp", 16}, {"pp", 33},   {"p", 49},   {"mp", 64},   {"mf", 80}, {"f", 96},
               {"ff", 112}, {"fff", 127}, {"FF", 112}, {"ffff", -1}, {"", -1},   {"sfz", -1}};
  for (const Case& c : cases) EXPECT_EQ(DynamicVelocity(c.dynamic), c.velocity) << c.dynamic;
}

}  // namespace
}  // namespace kvar
