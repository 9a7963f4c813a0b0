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
//
// Ids are mostly consecutive, and the ids sounding at once are mostly a run
// of them (a score of 80,000 voices holds 80,000 consecutive ids), which the
// walk over the voices meets in order. So eight consecutive ids share a run
// of eight slots, and the runs are spread over the table by Fibonacci hashing
// (the top bits of the run's number times 2^64 divided by the golden ratio),
// which places consecutive runs evenly. Notes met one after the other then
// find their entries side by side in memory, and probes and the entries a
// removal shifts back stay few however large the table grows. (A hash of
// each id on its own sent every note to another cache line; taking lower
// bits of the product also spread a run of ids unevenly, the more so the
// larger the table: at 80,000 sounding notes a removal shifted about ten
// entries.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/performance.h"

namespace kvar {

template <class Value>
class NoteIdMap {
 public:
  // Sets the value of id, adding it when it is new.
  void set(NoteId id, const Value& value) {
    if (count_ >= limit_) grow();
    size_t i = home_of(id);
    for (uint32_t probe = 1;; i = (i + 1) & mask_, ++probe) {
      Slot& s = slots_[i];
      if (s.probe == 0) {
        s.id = id;
        s.probe = probe;
        s.value = value;
        ++count_;
        return;
      }
      if (s.id == id) {
        s.value = value;
        return;
      }
      if (s.probe < probe) {  // id is not in the map: it takes this slot
        place(Slot{id, probe, value}, i);
        return;
      }
    }
  }

  // The value of id, or null when id is not in the map. Valid until the
  // map is next changed.
  const Value* find(NoteId id) const {
    if (count_ == 0) return nullptr;
    for (size_t i = home_of(id); slots_[i].probe != 0; i = (i + 1) & mask_)
      if (slots_[i].id == id) return &slots_[i].value;
    return nullptr;
  }
  Value* find(NoteId id) {
    return const_cast<Value*>(static_cast<const NoteIdMap*>(this)->find(id));
  }

  // Removes id; nothing happens when it is not in the map.
  void erase(NoteId id) {
    if (count_ == 0) return;
    size_t gap = find_slot(id);
    if (gap == kNone) return;
    // The entries after the gap move back by one up to the first that is
    // at its home (or a free slot): past that one, by the order that place
    // keeps, no entry lies beyond its home.
    for (size_t next = (gap + 1) & mask_; slots_[next].probe > 1; next = (next + 1) & mask_) {
      // Moved, not copied: a value may hold a counted reference that
      // lives elsewhere in memory (a voice), and a copy touches it.
      slots_[gap] = std::move(slots_[next]);
      --slots_[gap].probe;
      gap = next;
    }
    slots_[gap].probe = 0;
    slots_[gap].value = Value();
    --count_;
  }

  size_t size() const { return count_; }

  // Makes room for count entries: adding up to that many then never
  // grows the table (nor allocates).
  void reserve(size_t count) {
    while (limit_ <= count) grow();
  }

 private:
  struct Slot {
    NoteId id = 0;
    // 0 for a free slot; else one more than the entry's distance from its
    // home slot.
    uint32_t probe = 0;
    Value value{};
  };

  static constexpr size_t kNone = SIZE_MAX;
  // Ids that share a run of slots: 2^kRunBits. The first table has room for
  // eight runs, so that the few notes of a chorale, whose ids lie in one or
  // two runs, seldom meet another run's entries.
  static constexpr unsigned kRunBits = 3;
  static constexpr size_t kFirstSize = 64;

  size_t home_of(NoteId id) const {
    const uint64_t run = static_cast<uint64_t>(id >> kRunBits);
    const size_t first = static_cast<size_t>((run * 0x9E3779B97F4A7C15ull) >> shift_) << kRunBits;
    return first | (id & ((1u << kRunBits) - 1));
  }

  // The slot of id, or kNone.
  size_t find_slot(NoteId id) const {
    for (size_t i = home_of(id); slots_[i].probe != 0; i = (i + 1) & mask_)
      if (slots_[i].id == id) return i;
    return kNone;
  }

  // Puts entry, whose id is not in the map, into slot i, where its probe
  // is right. An entry that has come further from its home than the one in
  // a slot takes that slot, and the one it displaces goes on (Robin Hood
  // hashing): so along a run of entries the homes never go back, and a
  // removal stops at the first entry at its home
  // instead of looking at every entry up to a free slot, which in runs of
  // consecutive ids would be the rest of the run.
  void place(Slot entry, size_t i) {
    for (;; i = (i + 1) & mask_, ++entry.probe) {
      Slot& s = slots_[i];
      if (s.probe == 0) {
        s = std::move(entry);
        ++count_;
        return;
      }
      if (s.probe < entry.probe) std::swap(s, entry);
    }
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? kFirstSize : old.size() * 2);
    mask_ = slots_.size() - 1;
    limit_ = slots_.size() / 4 * 3;  // at most three quarters in use
    // The runs' hash keeps the bits of the table's size less kRunBits.
    shift_ = 64 + kRunBits;
    for (size_t size = slots_.size(); size > 1; size /= 2) --shift_;
    count_ = 0;
    for (Slot& s : old) {
      if (s.probe == 0) continue;
      s.probe = 1;
      const size_t home = home_of(s.id);
      place(std::move(s), home);
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
  size_t mask_ = 0;   // the table's size less one
  size_t limit_ = 0;  // the entries it takes before it grows
  // 64 less the bits of the number of runs: home_of keeps that many top
  // bits of the hash.
  unsigned shift_ = 64;
};

}  // namespace kvar
