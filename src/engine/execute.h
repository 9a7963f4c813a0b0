// Action execution: runs the action lists of fired triggers and activated
// logics on one instrument, keeps the tone-system transformations and the
// reset of the engine state, and writes the action log to *Echo.
#pragma once

#include <cstdint>
#include <string>

#include "engine/runtime.h"

namespace kvar {

// Copies the neutral tone system into the whole pool, unhooks the local
// triggers of the active logics and forgets all sounding keys. The run-time
// parameters and the current instruments keep their values.
void reset_engine();

// Runs the list starting at aktion for instrument (0..15), logging each
// action, and at the end asks the instrument's device to re-pitch its notes
// (also for an empty list). A case branch that runs ends the list at once.
// Other instrument numbers are ignored.
void execute_actions(int instrument, const Action* aktion);

// Recounts pattern[instr] from the sounding keys in the current tone system.
void update_pattern(int instr);
// Re-anchors the current tone system of instr at key neu.
void change_anchor(int instr, int neu);
// Changes the width of the current tone system of instr; widths outside
// 1..71 change nothing.
void change_width(int instr, int neu);

// The action log. init_action_log resets it; log_action_message writes one entry
// as a new line "  Action: <text>" to *Echo.
void init_action_log();
void log_action_message(const std::string& Meldung);

// Number of log entries written since init_action_log. Changed only by the two
// operations above.
extern int action_log_lines;

}  // namespace kvar
