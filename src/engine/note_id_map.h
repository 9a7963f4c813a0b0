// A map from note ids to small values, for the notes that sound.
//
// Every note of a performance is added when it starts and removed when it
// ends, a million times for a long score, while only the few notes that
// sound are in the map at any time. A node-based hash map allocates and
// frees a node for each of them; this one keeps its entries in one array
// (open addressing with linear probing, the id itself as the key), so adding
// and removing allocate nothing once the array is as large as the most notes
// that sounded at once. Removal shifts the entries that follow back into the
// gap, so lookups never meet deleted markers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/performance.h"

namespace kvar {

template <class Value>
class NoteIdMap {
 public:
  // Sets the value of id, adding it when it is new.
  void set(NoteId id, const Value& value) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    size_t i = find_slot(id);
    if (!slots_[i].used) {
      slots_[i].used = true;
      slots_[i].id = id;
      ++count_;
    }
    slots_[i].value = value;
  }

  // The value of id, or null when id is not in the map. Valid until the
  // map is next changed.
  const Value* find(NoteId id) const {
    if (count_ == 0) return nullptr;
    size_t i = find_slot(id);
    return slots_[i].used ? &slots_[i].value : nullptr;
  }
  Value* find(NoteId id) {
    return const_cast<Value*>(static_cast<const NoteIdMap*>(this)->find(id));
  }

  // Removes id; nothing happens when it is not in the map.
  void erase(NoteId id) {
    if (count_ == 0) return;
    size_t gap = find_slot(id);
    if (!slots_[gap].used) return;
    const size_t mask = slots_.size() - 1;
    // Entries after the gap that would no longer be found move into it.
    for (size_t next = (gap + 1) & mask; slots_[next].used; next = (next + 1) & mask) {
      size_t home = home_of(slots_[next].id);
      // The entry may stay where it is when its home lies cyclically in
      // (gap, next].
      bool stays = gap < next ? (home > gap && home <= next) : (home > gap || home <= next);
      if (stays) continue;
      slots_[gap] = slots_[next];
      gap = next;
    }
    slots_[gap].used = false;
    slots_[gap].value = Value();
    --count_;
  }

  size_t size() const { return count_; }

 private:
  struct Slot {
    NoteId id = 0;
    bool used = false;
    Value value{};
  };

  size_t home_of(NoteId id) const {
    // Ids are mostly consecutive; the multiplication spreads them.
    return static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 32) &
           (slots_.size() - 1);
  }

  // The slot of id, or the free slot where it would go.
  size_t find_slot(NoteId id) const {
    const size_t mask = slots_.size() - 1;
    size_t i = home_of(id);
    while (slots_[i].used && slots_[i].id != id) i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot());
    count_ = 0;
    for (const Slot& s : old)
      if (s.used) set(s.id, s.value);
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace kvar
