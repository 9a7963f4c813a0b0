// Name resolution and consistency checks of a parsed and evaluated program.
#pragma once

#include "compiler/declarations.h"

namespace kvar {

// Numbers the run-time parameter arguments (ABSTAND/DISTANCE 0, ZENTRUM/CENTER 1)
// of the calls in logic rules.
void number_runtime_parameters(Compilation& c);
// Checks every declaration list in a fixed order, stopping at the first error;
// corrects MIDI trigger status bytes and marks impossible harmony triggers.
void check_consistency(Compilation& c);
void check_trigger(Compilation& c, TriggerDecl* trigger, const char* name, int line = 0);
void check_actions(Compilation& c, ActionList* actions, const char* name, int line = 0);
int key_in_list(int key, HarmonyKey* walk);
int label_in_branches(double case_label, CaseList* walk);

}  // namespace kvar
