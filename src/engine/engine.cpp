// The engine's state: construction, reset, the views of the lists it walks
// and the indexes of its harmony trigger lists.
//
// The tone-system pool starts out holding the neutral tone system in every
// entry (not zeros), so that every instrument has a width of at least 1 from
// the start. The active logic's local triggers are not hung into the tables'
// lists: the walks take the global list of the instrument and then the
// local list of its active logic, which is the same sequence of triggers.
//
// The harmony lists are indexed when the engine is made, if the tables say
// their lists stay fixed; the 16 instruments of generated tables share one
// global list and so one index. Fixed lists too short for an index are
// looked at for whether their walks can be remembered (analysis.cpp).
#include "engine/engine.h"

#include <unordered_map>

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
  // Every scan slot the tables number, and one for each further instrument
  // of a trigger that keeps a scan per instrument: made now, not when a
  // byte first needs it.
  midi_scan_.assign(
      static_cast<std::size_t>(std::max(0, tables.midi_scan_slots)) + kInstrumentCount, nullptr);
  if (tables.lists_fixed) {
    index_harmony_lists();
    remember_walks();
    hears_midi_ = false;
    for (const MidiTrigger* t : tables.midi_triggers) hears_midi_ = hears_midi_ || t != nullptr;
    for (const MidiTrigger* t : tables.local_midi_triggers)
      hears_midi_ = hears_midi_ || t != nullptr;
  }
}

void Engine::index_harmony_lists() {
  std::unordered_map<const HarmonyTrigger*, HarmonyListIndex*> made;
  auto index_of = [&](const HarmonyTrigger* first) -> HarmonyListIndex* {
    int length = 0;
    for (const HarmonyTrigger* e = first; e != nullptr && length < kIndexedHarmonyListLength;
         e = e->next)
      ++length;
    if (length < kIndexedHarmonyListLength) return nullptr;
    HarmonyListIndex*& index = made[first];
    if (index == nullptr) {
      harmony_indexes_.push_back(std::make_unique<HarmonyListIndex>(first));
      index = harmony_indexes_.back().get();
    }
    return index;
  };
  for (int i = 0; i < kInstrumentCount; ++i)
    global_harmony_index_[i] = index_of(tables_.harmony_triggers[i]);
  local_harmony_index_.reserve(tables_.local_harmony_triggers.size());
  for (const HarmonyTrigger* first : tables_.local_harmony_triggers)
    local_harmony_index_.push_back(index_of(first));
}

void Engine::remember_walks() {
  if (!harmony_indexes_.empty()) return;
  auto plain = [](const HarmonyTrigger* e) {
    for (; e != nullptr; e = e->next)
      if ((e->form != 0 && e->form != 1) || e->lowest_position >= 0 || e->highest_position >= 0)
        return false;
    return true;
  };
  // Without any harmony trigger every walk ends at once, and where no
  // global list is plain no walk is remembered: nothing to keep.
  bool any = false, some_plain = false;
  for (int i = 0; i < kInstrumentCount; ++i) {
    global_walk_remembered_[i] = plain(tables_.harmony_triggers[i]);
    any = any || tables_.harmony_triggers[i] != nullptr;
    some_plain = some_plain || global_walk_remembered_[i];
  }
  local_walk_remembered_.reserve(tables_.local_harmony_triggers.size());
  for (const HarmonyTrigger* first : tables_.local_harmony_triggers) {
    local_walk_remembered_.push_back(plain(first) ? 1 : 0);
    any = any || first != nullptr;
  }
  remembers_walks_ = any && some_plain;
}

void Engine::prepare_all_widths() {
  for (const std::unique_ptr<HarmonyListIndex>& index : harmony_indexes_)
    index->prepare_all_widths();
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
