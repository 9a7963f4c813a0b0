// The pitch scale of the retuning tables: the neutral tone system, key
// positions and pitches, frequency and ratio conversions.
//
// Key positions use floor division so keys below the anchor get non-negative
// positions; pitch sums are done in unsigned 32-bit arithmetic, which wraps
// like the fixed-point scale is meant to, without signed-overflow undefined
// behaviour.
#include "compiler/retuning_tables.h"

#include <cmath>
#include <limits>

namespace kvar {

namespace {

constexpr ToneSystem make_neutral_tone_system() {
  ToneSystem t{};
  t.anchor = 60;
  t.width = 1;
  t.period = kUnitsPerSemitone;
  t.tone[0] = 60 * kUnitsPerSemitone;
  return t;
}

constexpr double kLn2By12 = 0.05776226504666211;
constexpr double k12ByLn2 = 17.312340490667562;

// Truncates toward zero into 32 bits, saturating where the value does not fit.
int32_t truncate_saturated(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

bool fits_32_bits(double x) { return std::isfinite(x) && x > -2147483649.0 && x < 2147483648.0; }

double raw_pitch(double hz) { return (std::log(hz / 440.0) / kLn2By12 + 69.0) * kUnitsPerSemitone; }

double raw_interval(double ratio) { return std::log(ratio) * k12ByLn2 * kUnitsPerSemitone; }

}  // namespace

const ToneSystem neutral_tone_system = make_neutral_tone_system();

[[gnu::hot]] KeyPlace key_place(const ToneSystem& ts, int key) {
  // Asked for every key event, re-anchoring and re-pitch: one division
  // gives both the period count and the position.
  int d = key - ts.anchor;
  int b = ts.width;
  int q = d / b;
  int p = d - q * b;
  if (p < 0) {
    p += b;
    q -= 1;
  }
  return {p, q};
}

int32_t pitch_of_key(const ToneSystem& ts, int key) {
  KeyPlace l = key_place(ts, key);
  int32_t tone = ts.tone[l.position];
  if (tone == 0) return 0;
  uint32_t v = static_cast<uint32_t>(tone) +
               static_cast<uint32_t>(l.periods) * static_cast<uint32_t>(ts.period);
  return static_cast<int32_t>(v);
}

int64_t exact_pitch_of_key(const ToneSystem& ts, int key) {
  KeyPlace l = key_place(ts, key);
  int32_t tone = ts.tone[l.position];
  if (tone == 0) return 0;
  return int64_t(tone) + int64_t(l.periods) * ts.period;
}

int32_t pitch_of_frequency(double hz) {
  if (!(hz > 0)) return std::numeric_limits<int32_t>::min();
  return truncate_saturated(raw_pitch(hz));
}

int32_t interval_of_ratio(double ratio) {
  if (!(ratio > 0)) return std::numeric_limits<int32_t>::min();
  return truncate_saturated(raw_interval(ratio));
}

bool frequency_fits(double hz) { return hz > 0 && fits_32_bits(raw_pitch(hz)); }

bool ratio_fits(double ratio) { return ratio > 0 && fits_32_bits(raw_interval(ratio)); }

// A pitch value fits 32 bits: 2^31 units of 2^24 a semitone either side.
constexpr double kPitchRangeSemitones = 2147483648.0 / kUnitsPerSemitone;

double lowest_fitting_frequency() { return 440.0 * std::exp2((-kPitchRangeSemitones - 69) / 12); }

double highest_fitting_frequency() { return 440.0 * std::exp2((kPitchRangeSemitones - 69) / 12); }

double widest_fitting_interval_cents() { return kPitchRangeSemitones * 100; }

}  // namespace kvar
