// OutPair: forwards each call to both devices in a fixed order. The order
// matters only in that both see the same sequence of calls; neither device
// reads the other's state.
#include "engine/out_pair.h"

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

void OutPair::NoteOn(int16_t instr, const ToneSystem* tonsys, int16_t taste, int16_t velo) {
  First->NoteOn(instr, tonsys, taste, velo);
  Second->NoteOn(instr, tonsys, taste, velo);
}

void OutPair::NoteOff(int16_t instr, int16_t taste, int16_t velo) {
  First->NoteOff(instr, taste, velo);
  Second->NoteOff(instr, taste, velo);
}

void OutPair::NotesCorrect(int16_t instr, const ToneSystem* tonsys) {
  First->NotesCorrect(instr, tonsys);
  Second->NotesCorrect(instr, tonsys);
}

void OutPair::Gis(GisToken* token, char turn) {
  First->Gis(token, turn);
  Second->Gis(token, turn);
}

void OutPair::AddTime(frac time) {
  First->AddTime(time);
  Second->AddTime(time);
}

void OutPair::ActionLogged(int16_t instr, const char* name) {
  First->ActionLogged(instr, name);
  Second->ActionLogged(instr, name);
}

}  // namespace kvar
