// Input analysis: score notes as key presses and releases, characters of a
// key string, MIDI bytes. Each input updates the instrument's state, may fire
// a trigger (whose actions run through execute_actions) and, for notes, is
// passed on to the output device.
#pragma once

#include <cstdint>

#include "engine/runtime.h"

namespace kvar {

// A score note of instrument box begins (turn 0) or ends (any other turn).
// The note is given to OutDevices[box] as a note of instrument box. A box
// outside 0..15 has no engine state: its notes are passed to OutDevices[0]
// unchanged in the neutral tone system, so they stay in the score. Keys
// outside the 16-bit range are ignored.
void play_score_note(int box, int key, char turn);

// Key press and release on instrument instr; the device OutDevices[org_instr]
// gets the note as one of instrument org_instr. A key beyond the 64 that can
// sound at once on one instrument is not held (no pattern change, no harmony
// analysis) but still reaches the device; releasing a key that is not held
// changes no state and only tells the device, which ignores notes it does not
// hold.
void add_key(int taste, int velo, int instr, int org_instr);
void delete_key(int taste, int velo, int instr, int org_instr);

// Runs the harmony triggers of instr against its run-time pattern.
void analyse_harmony(int instr, const Pattern* pattern);
// 1 when the run-time pattern, read from position startindex on (cyclically
// within breite), satisfies the comparison pattern; 0 otherwise.
int compare_harmony(int breite, int startindex, const Pattern* laufzeit, const Pattern* vergleich);

// Lowest sounding key of instr, 9999 when none sounds; highest, 0 when none.
int lowest_key(int instr);
int highest_key(int instr);

// A character of a key string for current_key_instrument.
void analyse_key(int taste);

// One byte of MIDI input.
void analyse_midi_byte(int midibyte);

}  // namespace kvar

// As analyse_key, but only triggers of one kind count: with isLogic 1
// the logics' own triggers, with 0 the instructions of the active logic.
extern "C" void analyse_key_of_kind(char taste, char isLogic);
