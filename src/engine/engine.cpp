// The engine's state: construction, reset and the views of the lists it
// walks.
//
// The tone-system pool starts out holding the neutral tone system in every
// entry (not zeros), so that every instrument has a width of at least 1 from
// the start. The active logic's local triggers are not hung into the tables'
// lists: the walks take the global list of the instrument and then the
// local list of its active logic, which is the same sequence of triggers.
#include "engine/engine.h"

namespace kvar {

Engine::Engine(const RetuningTables& tables, EngineListener& listener)
    : tables_(tables), listener_(listener), spare_tone_system_(&pool_[kInstrumentCount]) {
  for (ToneSystem& t : pool_) t = neutral_tone_system;
  for (int i = 0; i < kInstrumentCount; ++i) {
    Instrument& in = instruments_[i];
    in.tone_system = &pool_[i];
    for (int16_t& n : in.pattern.count) n = 0;
    for (int16_t& k : in.sounding_keys) k = 0;
    in.sounding_key_count = 0;
    in.distance = 0;
    in.center = 0;
    in.active_logic = -1;
  }
}

void Engine::reset() {
  for (ToneSystem& t : pool_) t = neutral_tone_system;
  for (Instrument& in : instruments_) {
    in.active_logic = -1;
    in.sounding_key_count = 0;
    for (int16_t& n : in.pattern.count) n = 0;
  }
}

}  // namespace kvar
