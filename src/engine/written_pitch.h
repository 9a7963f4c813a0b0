// A pitch as the writers write it: the nearest key and the deviation from
// it in semitones, rounded to six decimals, as a GUIDO \alter holds it.
// The MIDI file of a score bends each note by the same rounded deviation,
// so that it sounds the written key plus its \alter; both writers take
// them from here.
#pragma once

#include <climits>
#include <cstdint>

#include "engine/performance.h"

namespace kvar {

// The key of a silent pitch (the heads' NoKey).
constexpr int kSilentKey = -32000;

// The deviations rounded to six decimals of the last remainders met, found
// by a hash of the remainder: a score sounds the same few pitches over and
// over, and the rounding's floating-point steps (a division most of all)
// are the longest part of the walk over the sounding notes at every
// retuning. A remainder lies within +-2^23, so INT32_MIN marks an empty
// entry.
class DeviationCache {
 public:
  double deviation(int32_t rest);

 private:
  struct Entry {
    int32_t rest = INT32_MIN;
    double deviation = 0;
  };
  Entry entries_[1024];
};

// The written key of a pitch and its deviation in semitones (between -0.5
// and +0.5, rounded to six decimals); a silent pitch gives kSilentKey and
// 0. With exact, also the pitch itself in semitones, unrounded (0 when
// silent). The cache, if given, saves the rounding of deviations met
// before; the result is the same.
void written_key_of(const Pitch& sounding, int& key, double& deviation, double* exact = nullptr,
                    DeviationCache* cache = nullptr);

}  // namespace kvar
