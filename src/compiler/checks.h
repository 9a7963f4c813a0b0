// Name resolution and consistency checks of a parsed and evaluated program.
#pragma once

#include "compiler/declarations.h"

namespace kvar {

// Numbers the run-time parameter arguments (ABSTAND/DISTANCE 0, ZENTRUM/CENTER 1)
// of the calls in logic rules.
void setze_nummer_von_abstand_und_zentrum();
// Checks every declaration list in a fixed order, stopping at the first error;
// corrects MIDI trigger status bytes and marks impossible harmony triggers.
void check_konsistenz();
void check_ausloeser(ausloeser* ausloeser, const char* name, int zeile = 0);
void check_aktionen(aktions_liste* aktionen, const char* name, int zeile = 0);
int enthalten_in_tastenliste(int taste, harmonie_taste* lauf);
int case_label_enthalten_in_case_liste(double case_label, case_liste* lauf);

}  // namespace kvar
