// OutPair: forwards each call to both devices in a fixed order. The order
// matters only in that both see the same sequence of calls; neither device
// reads the other's state.
#include "writers/out_pair.h"

#include "guido/frac.h"

namespace kvar {

void OutPair::Open() {
  First->Open();
  Second->Open();
}

void OutPair::Close() {
  First->Close();
  Second->Close();
}

void OutPair::note_on(int16_t instr, const ToneSystem* tonsys, int16_t taste, int16_t velo) {
  First->note_on(instr, tonsys, taste, velo);
  Second->note_on(instr, tonsys, taste, velo);
}

void OutPair::note_off(int16_t instr, int16_t taste, int16_t velo) {
  First->note_off(instr, taste, velo);
  Second->note_off(instr, taste, velo);
}

void OutPair::notes_correct(int16_t instr, const ToneSystem* tonsys) {
  First->notes_correct(instr, tonsys);
  Second->notes_correct(instr, tonsys);
}

void OutPair::Gis(GisToken* token, char turn) {
  First->Gis(token, turn);
  Second->Gis(token, turn);
}

void OutPair::AddTime(frac time) {
  First->AddTime(time);
  Second->AddTime(time);
}

void OutPair::action_run(int instr, const char* name) {
  First->action_run(instr, name);
  Second->action_run(instr, name);
}

}  // namespace kvar
