// A device that hands every call on to two devices, first to one and then
// to the other: the conversion uses it to write the retuned score and a MIDI
// file of the same performance in one run.
#pragma once

#include "writers/out_device.h"

namespace kvar {

class OutPair : public OutDevice {
 public:
  // Neither device is owned; both must outlive the pair.
  OutPair(OutDevice* first, OutDevice* second) : First(first), Second(second) {}

  void Open() override;
  void Close() override;
  void note_on(int16_t instr, const ToneSystem* tonsys, int16_t taste, int16_t velo) override;
  void note_off(int16_t instr, int16_t taste, int16_t velo) override;
  void notes_correct(int16_t instr, const ToneSystem* tonsys) override;
  void Gis(GisToken* token, char turn) override;
  void AddTime(frac time) override;
  void action_run(int instr, const char* name) override;

 private:
  OutDevice* First;
  OutDevice* Second;
};

}  // namespace kvar
