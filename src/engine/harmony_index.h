// The index of a harmony trigger list: for the positions that sound at a key
// event, the triggers of the list that can fire, so that the walk tries
// those and skips the rest (a program of a thousand logics has a thousand
// triggers in the global list, and almost none of them fits any one chord).
//
// What a trigger can match depends on the width of the tone system in
// force, so the index keeps one part per width (up to 64, the widths whose
// positions fit one bit set), made when a walk first meets that width. In
// it, a comparison pattern without don't-care positions below the width is
// filed under the one set of sounding positions it accepts: a harmony under
// that set itself, a harmony form under the smallest rotation of it, which
// all transpositions of a chord share. Default triggers and patterns with
// don't-care positions are filed as tried at every event; triggers that can
// never fire (no pattern, an unknown kind) are left out. A candidate is then
// tried by the walk as every trigger is (its key conditions included), so the
// index never decides a match, it only rules triggers out.
//
// The index holds pointers into the list: the list and its patterns must
// stay as they are while the index is used (RetuningTables::lists_fixed).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "compiler/retuning_tables.h"

namespace kvar {

// Lists with fewer harmony triggers than this are walked trigger by trigger:
// trying a few triggers costs less than looking them up.
constexpr int kIndexedHarmonyListLength = 8;
// The widest tone system whose triggers are indexed.
constexpr int kIndexedMaxWidth = 64;

// The smallest of the rotations of the bit set bits within width (1..64):
// the same for every transposition of the set of positions.
uint64_t smallest_rotation(uint64_t bits, int width);

class HarmonyListIndex {
 public:
  // No candidate left.
  static constexpr uint32_t kNone = UINT32_MAX;

  // The triggers that may fire at one event, from a given ordinal on, in
  // list order: the three filed lists that apply, merged as they are taken.
  class Candidates {
   public:
    // The next candidate's ordinal, or kNone.
    uint32_t take();

   private:
    friend class HarmonyListIndex;
    const uint32_t* at_[3] = {};
    const uint32_t* end_[3] = {};
  };

  // Indexes the list that begins with first.
  explicit HarmonyListIndex(const HarmonyTrigger* first);
  HarmonyListIndex(const HarmonyListIndex&) = delete;
  HarmonyListIndex& operator=(const HarmonyListIndex&) = delete;

  // The triggers of the list in order; a trigger's ordinal is its place.
  std::size_t size() const { return triggers_.size(); }
  const HarmonyTrigger* trigger(std::size_t ordinal) const { return triggers_[ordinal]; }

  // The triggers from ordinal from on that can fire while the positions
  // below width (1..kIndexedMaxWidth) that sound are the bits of sounding.
  Candidates candidates(int width, uint64_t sounding, uint32_t from);
  // Makes the part of every width now (candidates makes a width's part
  // when it first meets the width).
  void prepare_all_widths();

 private:
  struct ByWidth {
    std::vector<uint32_t> always;  // default triggers and patterns with don't-care positions
    std::unordered_map<uint64_t, std::vector<uint32_t>> harmonies;  // by the set they accept
    std::unordered_map<uint64_t, std::vector<uint32_t>> forms;      // by its smallest rotation
  };
  const ByWidth& at_width(int width);

  std::vector<const HarmonyTrigger*> triggers_;
  std::unique_ptr<ByWidth> widths_[kIndexedMaxWidth];
};

}  // namespace kvar
