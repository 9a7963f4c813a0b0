// General MIDI names a score may use for its MIDI performance: program
// names (an instrument as "\instr" names it) and dynamics (as "\intens"
// names them) with the velocity each stands for.
#pragma once

#include <string>

namespace kvar {

// The program (0..127) that name stands for: a General MIDI program name
// ("Acoustic Grand Piano", "Church Organ", "Flute"), compared without
// regard to case and to blanks around it, or "MIDI n" with n from 1 to 128
// as General MIDI numbers its programs. -1 for any other name.
int GeneralMidiProgram(const std::string& name);

// The General MIDI name of program (0..127), as the table spells it.
const char* GeneralMidiProgramName(int program);

// The velocity of a dynamic: ppp 16, pp 33, p 49, mp 64, mf 80, f 96,
// ff 112, fff 127 (case-insensitive). -1 for any other text.
int DynamicVelocity(const std::string& dynamic);

}  // namespace kvar
