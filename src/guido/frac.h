// Exact rational numbers for score times and durations.
//
// A frac is numerator over denominator, both 32-bit. Values are not kept in
// lowest terms: the constructor stores what it is given (2/4 stays 2/4) and
// only the arithmetic operators reduce their result. The sign may sit in
// either field. A denominator of 0 is the undefined value; sums and
// differences with an undefined operand give 1/0.
//
// Products, sums and differences are computed in wide integers and reduced
// before they are stored, so intermediate values never wrap. A reduced result
// that still does not fit 32 bits is replaced by the nearest value that does
// (a best rational approximation; ExactSum and ExactProduct tell whether
// that happened to one operation); long scores with
// many different tuplets thus drift by a tiny amount instead of wrapping into
// nonsense.
#pragma once

#include <cstdint>
#include <ostream>

namespace kvar {

class frac {
 public:
  int32_t n;  // numerator
  int32_t d;  // denominator

  frac() : n(0), d(1) {}
  // Stores both values unchanged. Values outside 32 bits are reduced and,
  // if that is not enough, approximated. Inline for the
  // values that fit, which are nearly all.
  frac(long numerator, long denominator) {
    if (numerator >= INT32_MIN && numerator <= INT32_MAX && denominator >= INT32_MIN &&
        denominator <= INT32_MAX) {
      n = static_cast<int32_t>(numerator);
      d = static_cast<int32_t>(denominator);
    } else {
      *this = FromWide(numerator, denominator);
    }
  }

  frac(const frac& f) = default;
  frac& operator=(const frac& f) = default;
  frac& operator=(const int& i) {
    n = i;
    d = 1;
    return *this;
  }

  frac& operator+=(const frac& f);
  frac& operator-=(const frac& f);
  frac& operator*=(const frac& f);
  frac& operator/=(const frac& f);
  frac operator+(frac s) const { return frac(*this) += s; }
  frac operator-(frac s) const { return frac(*this) -= s; }
  frac operator*(frac s) const { return frac(*this) *= s; }
  frac operator/(frac s) const { return frac(*this) /= s; }

  // Comparisons by cross products, which fit 64 bits; one negative
  // denominator reverses the order. Inline: the walk compares times at
  // every event.
  bool operator<(const frac& f) const { return Order(f) < 0; }
  bool operator<=(const frac& f) const { return Order(f) <= 0; }
  bool operator>(const frac& f) const { return Order(f) > 0; }
  bool operator>=(const frac& f) const { return Order(f) >= 0; }
  bool operator==(const frac& f) const { return int64_t(d) * f.n == int64_t(n) * f.d; }
  bool operator!=(const frac& f) const { return !(*this == f); }

  // Greatest common divisor of |a| and |b|, always positive; 1 when either
  // is 0, so that a zero numerator is never reduced (0/4 stays 0/4).
  static long gcd(long a, long b);

 private:
  // The value of numerator / denominator when one of them leaves 32 bits.
  static frac FromWide(long numerator, long denominator);
  int Order(const frac& r) const {
    int64_t x = int64_t(n) * r.d;
    int64_t y = int64_t(d) * r.n;
    int c = x < y ? -1 : (x > y ? 1 : 0);
    if ((d < 0) != (r.d < 0)) c = -c;
    return c;
  }
};

// Adds one step to many times, as the walk does to every head at every
// event. Most of those times are equal (a boss and its voices count from the
// same instant), so a sum is remembered with the time it was made for and
// reused for the next time with the same numerator and denominator, which
// would give the same result.
class FracStep {
 public:
  explicit FracStep(const frac& step) : step_(step) {}
  // Nearly every time finds its sum here; the look-up is inline so that
  // only a new sum costs a call.
  void AddTo(frac& time) {
    for (int i = 0; i < kept_; ++i) {
      if (from_[i].n == time.n && from_[i].d == time.d) {
        time = to_[i];
        return;
      }
    }
    AddNew(time);
  }

 private:
  void AddNew(frac& time);
  static constexpr int kKept = 4;
  frac step_;
  frac from_[kKept], to_[kKept];
  int kept_ = 0, next_ = 0;
};

// Writes "(n/d)", for diagnostics.
std::ostream& operator<<(std::ostream& out, frac f);

// The sum and the product as the operators compute them, and whether the
// result is the exact value: false when that did not fit 32 bits and
// result holds the approximation. The reader uses them to refuse a dotted
// duration it cannot hold rather than approximate it. An undefined operand
// gives the undefined result and true.
bool ExactSum(const frac& a, const frac& b, frac& result);
bool ExactProduct(const frac& a, const frac& b, frac& result);

}  // namespace kvar
