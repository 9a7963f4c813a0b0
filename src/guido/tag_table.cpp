// The tag table and the look-up of tag names.
#include "guido/tag_table.h"

#include <cstdint>
#include <cstring>

namespace kvar {

const char* const Tags[TagCount] = {
    "",        "intens",     "slur",      "beam",     "text",        "bar",       "cresc",
    "dim",     "crescBegin", "crescEnd",  "dimBegin", "dimEnd",      "tempo",     "accel",
    "rit",     "accelBegin", "accelEnd",  "ritBegin", "ritEnd",      "instr",     "tie",
    "stacc",   "accent",     "ten",       "marcato",  "trill",       "mord",      "turn",
    "trem",    "fermata",    "grace",     "cue",      "repeatBegin", "repeatEnd", "clef",
    "meter",   "key",        "oct",       "staff",    "beamsAuto",   "beamsOff",  "stemsAuto",
    "stemsUp", "stemsDown",  "doubleBar", "tactus",   "title",       "composer",  "mark",
    "label",   "alter",      "klangor"};
const char* const TagShorts[6] = {"", "i", "sl", "bm", "t", "|"};

namespace {

// The entries of Tags (from 1) and of TagShorts by their first character,
// as bit sets of their indexes: every tag of a score, and every copy of
// one, is looked up, and the bar line, the most frequent, is in neither
// list's first part.
struct TagIndex {
  uint64_t tags[256] = {};
  unsigned shorts[256] = {};
  TagIndex() {
    static_assert(TagCount <= 64, "a tag index is a bit of 64");
    for (int id = 1; id < TagCount; id++)
      tags[static_cast<unsigned char>(Tags[id][0])] |= uint64_t(1) << id;
    for (int id = 0; id < 6; id++) shorts[static_cast<unsigned char>(TagShorts[id][0])] |= 1u << id;
  }
};

}  // namespace

int GetTagId(const char* name, const char** registered) {
  if (!name) {
    *registered = Tags[0];
    return 0;
  }
  // The candidates with the same first letter, in the order of the lists.
  static const TagIndex index;
  const unsigned char first = static_cast<unsigned char>(name[0]);
  for (uint64_t m = index.tags[first]; m != 0; m &= m - 1) {
    int id = __builtin_ctzll(m);
    if (std::strcmp(name, Tags[id]) == 0) {
      *registered = Tags[id];
      return id;
    }
  }
  for (unsigned m = index.shorts[first]; m != 0; m &= m - 1) {
    int id = __builtin_ctz(m);
    if (std::strcmp(name, TagShorts[id]) == 0) {
      *registered = TagShorts[id];
      return id;
    }
  }
  *registered = nullptr;
  return -1;
}

}  // namespace kvar
