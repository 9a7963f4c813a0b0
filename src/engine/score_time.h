// Score time: an exact rational number of whole notes, the one clock that
// readers, the engine's reports and writers share. A GUIDO duration, a
// MusicXML duration in divisions and a MIDI tick all convert into it without
// rounding (a quarter is 1/4; a tick of a file with 480 ticks a quarter is
// 1/1920).
//
// Values are kept in lowest terms with a positive denominator, so equal
// times compare equal field by field. Arithmetic is done in 128 bits and
// reduced; a result that does not fit 64 bits throws std::overflow_error,
// never wraps into another time.
#pragma once

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>

namespace kvar {

class ScoreTime {
 public:
  constexpr ScoreTime() = default;
  ScoreTime(int64_t numerator, int64_t denominator = 1) { assign(numerator, denominator); }
  // numerator / denominator, which have no common factor but 1 (as the
  // results of frac's arithmetic have): no divisor is searched, only the
  // sign is moved to the numerator and a zero made 0/1. A walk takes the
  // time at every event, and the search is a loop of many steps for the
  // long numerators of a long score.
  static ScoreTime FromLowestTerms(int64_t numerator, int64_t denominator) {
    if (denominator == 0) throw std::domain_error("score time with denominator 0");
    ScoreTime t;
    if (numerator == 0) return t;
    if (denominator < 0) numerator = -numerator, denominator = -denominator;
    t.num_ = numerator;
    t.den_ = denominator;
    return t;
  }

  int64_t numerator() const { return num_; }
  int64_t denominator() const { return den_; }
  double whole_notes() const { return static_cast<double>(num_) / static_cast<double>(den_); }
  double quarters() const { return 4.0 * whole_notes(); }
  // The time as messages show it: "n" whole notes, or "n/d".
  std::string text() const {
    return den_ == 1 ? std::to_string(num_) : std::to_string(num_) + "/" + std::to_string(den_);
  }

  ScoreTime operator+(const ScoreTime& t) const {
    return from_wide(wide(num_) * t.den_ + wide(t.num_) * den_, wide(den_) * t.den_);
  }
  ScoreTime operator-(const ScoreTime& t) const {
    return from_wide(wide(num_) * t.den_ - wide(t.num_) * den_, wide(den_) * t.den_);
  }
  ScoreTime operator*(const ScoreTime& t) const {
    return from_wide(wide(num_) * t.num_, wide(den_) * t.den_);
  }
  ScoreTime operator/(const ScoreTime& t) const {
    if (t.num_ == 0) throw std::domain_error("score time divided by zero");
    return from_wide(wide(num_) * t.den_, wide(den_) * t.num_);
  }
  ScoreTime& operator+=(const ScoreTime& t) { return *this = *this + t; }
  ScoreTime& operator-=(const ScoreTime& t) { return *this = *this - t; }

  bool operator==(const ScoreTime& t) const { return num_ == t.num_ && den_ == t.den_; }
  bool operator!=(const ScoreTime& t) const { return !(*this == t); }
  bool operator<(const ScoreTime& t) const { return wide(num_) * t.den_ < wide(t.num_) * den_; }
  bool operator>(const ScoreTime& t) const { return t < *this; }
  bool operator<=(const ScoreTime& t) const { return !(t < *this); }
  bool operator>=(const ScoreTime& t) const { return !(*this < t); }

 private:
  using Wide = __int128;
  static Wide wide(int64_t v) { return static_cast<Wide>(v); }

  void assign(int64_t numerator, int64_t denominator) {
    if (denominator == 0) throw std::domain_error("score time with denominator 0");
    *this = from_wide(numerator, denominator);
  }

  static ScoreTime from_wide(Wide n, Wide d) {
    if (d < 0) n = -n, d = -d;
    Wide a = n < 0 ? -n : n, b = d;
    if (a <= UINT64_MAX && b <= UINT64_MAX) {
      // Most times fit 64 bits, where the divisions are machine
      // instructions rather than library calls: readers make millions.
      uint64_t magnitude = static_cast<uint64_t>(a), denominator = static_cast<uint64_t>(b);
      uint64_t g = std::gcd(magnitude, denominator);
      if (g > 1) magnitude /= g, denominator /= g;
      if (magnitude > uint64_t(INT64_MAX) || denominator > uint64_t(INT64_MAX))
        throw std::overflow_error("score time beyond 64 bits");
      ScoreTime t;
      t.num_ = n < 0 ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
      t.den_ = static_cast<int64_t>(denominator);
      return t;
    }
    while (b != 0) {
      Wide r = a % b;
      a = b;
      b = r;
    }
    if (a > 1) n /= a, d /= a;
    if (n > INT64_MAX || n < -INT64_MAX || d > INT64_MAX)
      throw std::overflow_error("score time beyond 64 bits");
    ScoreTime t;
    t.num_ = static_cast<int64_t>(n);
    t.den_ = static_cast<int64_t>(d);
    return t;
  }

  int64_t num_ = 0;
  int64_t den_ = 1;
};

}  // namespace kvar
