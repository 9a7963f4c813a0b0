// Arithmetic of frac. Every operation computes its exact result, reduces it
// by the greatest common divisor (which leaves a zero numerator alone) and
// stores it; only a reduced result beyond 32 bits is approximated, by the
// continued-fraction convergent or semiconvergent that comes closest within
// 32 bits.
//
// Score times are added at every event of a walk, so the usual case runs in
// 64-bit integers: products of two 32-bit values always fit, and a sum only
// leaves 64 bits in the rare case that the overflow check catches, which then
// takes the 128-bit path. Both paths compute the same exact value.
#include "guido/frac.h"

#include <cstdint>

namespace kvar {

namespace {

using Wide = __int128;

const Wide kMax = INT32_MAX;
const Wide kMin = INT32_MIN;

Wide Abs(Wide a) { return a < 0 ? -a : a; }

// Euclid on absolute values; 1 when either is 0.
Wide WideGcd(Wide a, Wide b) {
  a = Abs(a);
  b = Abs(b);
  if (a == 0 || b == 0) return 1;
  while (b != 0) {
    Wide r = a % b;
    a = b;
    b = r;
  }
  return a;
}

bool Fits(Wide v) { return v >= kMin && v <= kMax; }
bool Fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Greatest common divisors of all pairs below 64: score times have short
// denominators, so most reductions end in this table.
constexpr int kSmall = 64;
struct SmallGcdTable {
  uint8_t g[kSmall][kSmall];
  constexpr SmallGcdTable() : g() {
    for (int a = 0; a < kSmall; ++a)
      for (int b = 0; b < kSmall; ++b) {
        int x = a, y = b;
        while (y != 0) {
          int r = x % y;
          x = y;
          y = r;
        }
        g[a][b] = static_cast<uint8_t>(x);
      }
  }
};
constexpr SmallGcdTable kSmallGcd;

// Greatest common divisor of magnitudes below 2^63; 1 when either is 0, as
// WideGcd. Times are mostly a long numerator over a short denominator: one
// division brings the numerator below the denominator, and the table or the
// binary method, which needs no division at all, finishes.
[[gnu::hot]] int64_t NarrowGcd(int64_t a, int64_t b) {
  uint64_t u = static_cast<uint64_t>(a < 0 ? -a : a);
  uint64_t v = static_cast<uint64_t>(b < 0 ? -b : b);
  if (u == 0 || v == 0) return 1;
  if (u < v) {
    uint64_t t = u;
    u = v;
    v = t;
  }
  if (u < kSmall) return kSmallGcd.g[u][v];
  if (((u | v) >> 32) == 0)
    u = static_cast<uint32_t>(u) % static_cast<uint32_t>(v);  // the faster division
  else
    u %= v;
  if (u == 0) return static_cast<int64_t>(v);
  if (v < kSmall) return kSmallGcd.g[v][u];
  int shift = __builtin_ctzll(u | v);
  u >>= __builtin_ctzll(u);
  do {
    v >>= __builtin_ctzll(v);
    if (u > v) {
      uint64_t t = u;
      u = v;
      v = t;
    }
    v -= u;
  } while (v != 0);
  return static_cast<int64_t>(u << shift);
}

// Closest p/q with both magnitudes within 32 bits, for q != 0.
frac Approximate(Wide p, Wide q) {
  bool negative = (p < 0) != (q < 0);
  p = Abs(p);
  q = Abs(q);
  // Convergents h/k of the continued fraction of p/q.
  Wide h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  Wide pp = p, qq = q;
  Wide bestH = 0, bestK = 0;
  while (qq != 0) {
    Wide a = pp / qq;
    Wide h2 = a * h1 + h0, k2 = a * k1 + k0;
    if (h2 > kMax || k2 > kMax) {
      // The largest semiconvergent that fits, compared with the last
      // convergent; the closer one wins.
      Wide t = a;
      if (h1 != 0 && (kMax - h0) / h1 < t) t = (kMax - h0) / h1;
      if (k1 != 0 && (kMax - k0) / k1 < t) t = (kMax - k0) / k1;
      Wide sh = t * h1 + h0, sk = t * k1 + k0;
      if (k1 == 0) {
        bestH = sh;
        bestK = sk;
      } else if (t == 0) {
        bestH = h1;
        bestK = k1;
      } else {
        Wide errConv = Abs(p * k1 - q * h1) * sk;
        Wide errSemi = Abs(p * sk - q * sh) * k1;
        if (errSemi < errConv) {
          bestH = sh;
          bestK = sk;
        } else {
          bestH = h1;
          bestK = k1;
        }
      }
      break;
    }
    h0 = h1;
    h1 = h2;
    k0 = k1;
    k1 = k2;
    Wide r = pp - a * qq;
    pp = qq;
    qq = r;
  }
  if (bestK == 0) {  // the loop ran out: h1/k1 is exact (cannot happen for unfit input)
    bestH = h1;
    bestK = k1;
  }
  frac f;
  f.n = static_cast<int32_t>(negative ? -bestH : bestH);
  f.d = static_cast<int32_t>(bestK);
  return f;
}

// Stores an already reduced exact value.
frac Store(Wide n, Wide d) {
  if (Fits(n) && Fits(d)) {
    frac f;
    f.n = static_cast<int32_t>(n);
    f.d = static_cast<int32_t>(d);
    return f;
  }
  if (d == 0) {
    frac f;
    f.n = 1;
    f.d = 0;
    return f;
  }
  return Approximate(n, d);
}

frac Reduced(Wide n, Wide d) {
  Wide g = WideGcd(n, d);
  if (g != 1) {
    n /= g;
    d /= g;
  }
  return Store(n, d);
}

// The same for values of magnitude below 2^63.
[[gnu::hot]] frac Reduced(int64_t n, int64_t d) {
  int64_t g = NarrowGcd(n, d);
  if (g != 1) {
    if (Fits(n) && Fits(d) && Fits(g)) {  // the faster division
      n = static_cast<int32_t>(n) / static_cast<int32_t>(g);
      d = static_cast<int32_t>(d) / static_cast<int32_t>(g);
    } else {
      n /= g;
      d /= g;
    }
  }
  if (Fits(n) && Fits(d)) {
    frac f;
    f.n = static_cast<int32_t>(n);
    f.d = static_cast<int32_t>(d);
    return f;
  }
  return Store(Wide(n), Wide(d));
}

// Products of 32-bit values, reduced; no product reaches 2^63.
[[gnu::hot]] frac ReducedProduct(int32_t a, int32_t b, int32_t c, int32_t d) {
  return Reduced(int64_t(a) * b, int64_t(c) * d);
}

// Sum or difference by the common-denominator rule: the common denominator
// is dR / gcd(dL, dR) * dL.
[[gnu::hot]] frac AddSub(const frac& l, const frac& r, bool subtract) {
  if (l.d == 0 || r.d == 0) {
    frac f;
    f.n = 1;
    f.d = 0;
    return f;
  }
  // cd / dL is dR / g and cd / dR is dL / g, both exact; every factor is a
  // 32-bit value, so cd, a and b fit 64 bits, and only a + b or a - b can
  // leave them.
  // Equal denominators are frequent (a time and the step that continues
  // it): their gcd is the magnitude, and both quotients are its sign.
  int64_t g = l.d == r.d ? (l.d < 0 ? -int64_t(l.d) : int64_t(l.d)) : NarrowGcd(l.d, r.d);
  int64_t rq = r.d, lq = l.d;  // dR / g and dL / g
  if (l.d == r.d) {
    rq = lq = l.d < 0 ? -1 : 1;
  } else if (g != 1) {
    if (Fits(g)) {  // the faster division
      rq = r.d / static_cast<int32_t>(g);
      lq = l.d / static_cast<int32_t>(g);
    } else {
      rq = r.d / g;
      lq = l.d / g;
    }
  }
  int64_t cd = rq * l.d;
  int64_t a = rq * l.n;
  int64_t b = lq * r.n;
  int64_t cn;
  bool over = subtract ? __builtin_sub_overflow(a, b, &cn) : __builtin_add_overflow(a, b, &cn);
  if (!over && cn != INT64_MIN) return Reduced(cn, cd);
  Wide wn = subtract ? Wide(a) - b : Wide(a) + b;
  return Reduced(wn, Wide(cd));
}

}  // namespace

frac frac::FromWide(long numerator, long denominator) {
  return Reduced(Wide(numerator), Wide(denominator));
}

long frac::gcd(long a, long b) { return static_cast<long>(WideGcd(a, b)); }

[[gnu::hot]] frac& frac::operator+=(const frac& f) { return *this = AddSub(*this, f, false); }
[[gnu::hot]] frac& frac::operator-=(const frac& f) { return *this = AddSub(*this, f, true); }
[[gnu::hot]] frac& frac::operator*=(const frac& f) {
  return *this = ReducedProduct(n, f.n, d, f.d);
}
frac& frac::operator/=(const frac& f) { return *this = ReducedProduct(n, f.d, d, f.n); }

// The exact value and the stored one are compared by cross products in 128
// bits: an approximation never equals the exact value, since that has no
// 32-bit form at all.
// result may be one of the operands.
bool ExactSum(const frac& a, const frac& b, frac& result) {
  frac sum = a + b;
  bool exact = a.d == 0 || b.d == 0 ||
               Wide(sum.n) * (Wide(a.d) * b.d) == (Wide(a.n) * b.d + Wide(b.n) * a.d) * sum.d;
  result = sum;
  return exact;
}

bool ExactProduct(const frac& a, const frac& b, frac& result) {
  frac product = a * b;
  bool exact =
      a.d == 0 || b.d == 0 || Wide(product.n) * (Wide(a.d) * b.d) == (Wide(a.n) * b.n) * product.d;
  result = product;
  return exact;
}

[[gnu::hot]] void FracStep::AddNew(frac& time) {
  from_[next_] = time;
  time += step_;
  to_[next_] = time;
  next_ = (next_ + 1) % kKept;
  if (kept_ < kKept) ++kept_;
}

std::ostream& operator<<(std::ostream& out, frac f) {
  return out << '(' << f.n << '/' << f.d << ')';
}

}  // namespace kvar
