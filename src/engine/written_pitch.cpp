// The written key of a pitch, computed in integers from the pitch's units.
#include "engine/written_pitch.h"

#include <cmath>

namespace kvar {

namespace {

double round_deviation(int32_t rest) {
  double pitch = static_cast<double>(rest) / 16777216.0;
  return std::floor(pitch * 1000000 + 0.5) / 1000000;
}

}  // namespace

double DeviationCache::deviation(int32_t rest) {
  Entry& e = entries_[(static_cast<uint32_t>(rest) * 2654435761u) >> 22];
  if (e.rest != rest) {
    e.deviation = round_deviation(rest);
    e.rest = rest;
  }
  return e.deviation;
}

[[gnu::hot]] void written_key_of(const Pitch& sounding, int& key, double& deviation, double* exact,
                                 DeviationCache* cache) {
  if (sounding.silent) {
    key = kSilentKey;
    deviation = 0.0;
    if (exact) *exact = 0.0;
    return;
  }
  // The pitch in 1/2^24 semitones (a 32-bit period times a period count of
  // at most 2^17 plus a tone) is below 2^49 in magnitude, so it, its whole
  // semitones (truncated towards zero) and the remainder are exact in
  // integers, and each is the same value that the floating-point steps
  // period / 2^24 * count + tone / 2^24, trunc and the difference give,
  // since all of those are exact as well. The integers make the walk over
  // the sounding notes at every retuning shorter than a chain of
  // floating-point steps.
  const int64_t units = sounding.units;
  const int64_t one = Pitch::kUnitsPerSemitone;
  if (exact) *exact = static_cast<double>(units) / static_cast<double>(one);  // exact: below 2^53
  int64_t whole = units / one;
  int64_t rest = units - whole * one;
  if (rest < -one / 2) {
    rest += one;
    whole -= 1;
  } else if (rest > one / 2) {
    rest -= one;
    whole += 1;
  }
  key = static_cast<int>(whole);
  deviation = cache ? cache->deviation(static_cast<int32_t>(rest))
                    : round_deviation(static_cast<int32_t>(rest));
}

}  // namespace kvar
