// What the engine reports: the interface its listener implements. The engine
// knows no score format; a score writer (the GUIDO writer, the MIDI file
// writer) or a test listens to it and turns the reports into its own output.
// Times are the caller's: the engine is called in time order and reports at
// once, so a listener takes the time from whoever feeds the engine.
#pragma once

#include <cstdint>

#include "compiler/retuning_tables.h"

namespace kvar {

class EngineListener {
 public:
  // A key of instr starts to sound in tone system tone_system (the key of a
  // box outside the 16 instruments comes in the neutral tone system).
  virtual void note_on(int16_t instr, const ToneSystem* tone_system, int16_t key,
                       int16_t velocity) = 0;
  // The key of instr is released.
  virtual void note_off(int16_t instr, int16_t key, int16_t velocity) = 0;
  // The tone system of instr has changed: re-pitch what sounds on it.
  virtual void notes_correct(int16_t instr, const ToneSystem* tone_system) = 0;
  // An action of the tables runs on instr: the action log.
  virtual void action_run(int instr, const char* name) {
    (void)instr;
    (void)name;
  }
  // A MIDIOUT action sends its bytes.
  virtual void midi_out(const MidiByteList* bytes) { (void)bytes; }
  // Listeners are owned through this interface, so they must be destroyed
  // through it safely.
  virtual ~EngineListener() = default;
};

}  // namespace kvar
