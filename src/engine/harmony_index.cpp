// The harmony trigger index: the list's triggers by what they accept, one
// part per width, and the merge of the parts that apply at an event.
//
// A comparison pattern entry is 0 (don't care), 1 (must be silent) or any
// other value (must sound), as Engine::compare_harmony reads it. Without a
// don't-care entry below the width, a harmony fires only when the sounding
// positions are exactly the ones that must sound, and a harmony form only
// when they are a rotation of them; the smallest rotation names the whole
// class, and it has position 0 set (a rotation with bit 0 clear is halved by
// the next one), so only the rotations that bring a set bit to 0 are tried.
#include "engine/harmony_index.h"

#include <algorithm>

namespace kvar {

namespace {

// Bits start, start + 1, ... of bits (wrapping at width) as bits 0, 1, ...
uint64_t rotated_right(uint64_t bits, int width, int start) {
  if (start == 0) return bits;
  const uint64_t full = width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
  return ((bits >> start) | (bits << (width - start))) & full;
}

const uint32_t* from_on(const std::vector<uint32_t>& ordinals, uint32_t from) {
  return std::lower_bound(ordinals.data(), ordinals.data() + ordinals.size(), from);
}

}  // namespace

uint64_t smallest_rotation(uint64_t bits, int width) {
  if (bits == 0) return 0;
  uint64_t smallest = ~uint64_t(0);
  for (uint64_t m = bits; m != 0; m &= m - 1) {
    uint64_t r = rotated_right(bits, width, __builtin_ctzll(m));
    if (r < smallest) smallest = r;
  }
  return smallest;
}

HarmonyListIndex::HarmonyListIndex(const HarmonyTrigger* first) {
  for (const HarmonyTrigger* e = first; e != nullptr; e = e->next) triggers_.push_back(e);
}

const HarmonyListIndex::ByWidth& HarmonyListIndex::at_width(int width) {
  std::unique_ptr<ByWidth>& made = widths_[width - 1];
  if (made) return *made;
  made = std::make_unique<ByWidth>();
  ByWidth& w = *made;
  for (std::size_t k = 0; k < triggers_.size(); ++k) {
    const HarmonyTrigger* e = triggers_[k];
    const uint32_t ordinal = static_cast<uint32_t>(k);
    if (e->form == 2) {
      w.always.push_back(ordinal);
      continue;
    }
    if ((e->form != 0 && e->form != 1) || e->pattern == nullptr) continue;  // never fires
    uint64_t must = 0, free = 0;
    for (int j = 0; j < width; ++j) {
      const int v = e->pattern->count[j];
      if (v == 0) free |= uint64_t(1) << j;
      if (v != 0 && v != 1) must |= uint64_t(1) << j;
    }
    if (free != 0)
      w.always.push_back(ordinal);
    else if (e->form == 0)
      w.harmonies[must].push_back(ordinal);
    else
      w.forms[smallest_rotation(must, width)].push_back(ordinal);
  }
  return w;
}

void HarmonyListIndex::prepare_all_widths() {
  for (int width = 1; width <= kIndexedMaxWidth; ++width) at_width(width);
}

HarmonyListIndex::Candidates HarmonyListIndex::candidates(int width, uint64_t sounding,
                                                          uint32_t from) {
  const ByWidth& w = at_width(width);
  Candidates c;
  c.at_[0] = from_on(w.always, from);
  c.end_[0] = w.always.data() + w.always.size();
  if (!w.harmonies.empty()) {
    auto found = w.harmonies.find(sounding);
    if (found != w.harmonies.end()) {
      c.at_[1] = from_on(found->second, from);
      c.end_[1] = found->second.data() + found->second.size();
    }
  }
  if (!w.forms.empty()) {
    auto found = w.forms.find(smallest_rotation(sounding, width));
    if (found != w.forms.end()) {
      c.at_[2] = from_on(found->second, from);
      c.end_[2] = found->second.data() + found->second.size();
    }
  }
  return c;
}

uint32_t HarmonyListIndex::Candidates::take() {
  int best = -1;
  for (int i = 0; i < 3; ++i)
    if (at_[i] != end_[i] && (best < 0 || *at_[i] < *at_[best])) best = i;
  if (best < 0) return kNone;
  return *at_[best]++;
}

}  // namespace kvar
