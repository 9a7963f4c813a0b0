/*
 * Checks the rational arithmetic by running tables of operands through the operators and comparing
 * what comes out. Results are largely compared as text, because the numerator and denominator as
 * stored matter and == would take 2/4 for 1/2. Only results that had to be approximated are
 * compared as doubles, within a tolerance. The last test uses the plain operator as the reference
 * for FracStep, so it relies on the sums checked before it. The tests share no state and can run
 * in any order.
 */
#include "guido/frac.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

namespace kvar {
namespace {

// Shows both fields exactly as stored, so an unreduced value or a sign in the denominator stays
// visible to the caller.
std::string Text(const frac& f) {
  std::ostringstream out;
  out << f;
  return out.str();
}

TEST(Frac, ConstructionStoresUnchanged) {
  EXPECT_EQ(Text(frac()), "(0/1)");
  EXPECT_EQ(Text(frac(2, 4)), "(2/4)");
  EXPECT_EQ(Text(frac(1, -2)), "(1/-2)");
  EXPECT_EQ(Text(frac(3, 0)), "(3/0)");
  frac f(5, 7);
  // Takes the int assignment, which must also reset the denominator: the 7 left from 5/7 would
  // otherwise give -3/7.
  f = -3;
  EXPECT_EQ(Text(f), "(-3/1)");
  frac g;
  g = f;
  EXPECT_EQ(Text(g), "(-3/1)");
}

TEST(Frac, Arithmetic) {
  struct Row {
    frac a;
    char op;
    frac b;
    const char* expected;
  };
  // Division multiplies crosswise: 1/2 by -1/4 is 4/-2, and the positive divisor 2 leaves 2/-1.
  // With a zero on either side gcd is 1, so nothing is cancelled and 0/4 and 3/0 keep their other
  // field.
  const Row rows[] = {
      {frac(1, 4), '+', frac(1, 8), "(3/8)"},
      {frac(3, 8), '+', frac(3, 16), "(9/16)"},
      {frac(1, 4), '+', frac(1, 4), "(1/2)"},
      {frac(1, 6), '+', frac(1, 4), "(5/12)"},
      {frac(1, 4), '-', frac(1, 4), "(0/4)"},  // a zero keeps its denominator
      {frac(2, 4), '+', frac(0, 1), "(1/2)"},
      {frac(1, 2), '+', frac(1, 0), "(1/0)"},
      {frac(1, 0), '-', frac(1, 2), "(1/0)"},
      {frac(1, 8), '-', frac(1, 4), "(-1/8)"},
      {frac(1, 2), '*', frac(2, 1), "(1/1)"},
      {frac(0, 1), '*', frac(3, 4), "(0/4)"},
      {frac(3, 16), '*', frac(1, 2), "(3/32)"},
      {frac(3, 4), '/', frac(0, 1), "(3/0)"},
      {frac(1, 2), '/', frac(-1, 4), "(2/-1)"},  // the divisor's sign lands below
      {frac(3, 8), '/', frac(3, 4), "(1/2)"},
      // Wide intermediates: these wrapped in 32 bits.
      {frac(1, 65536), '+', frac(1, 65536), "(1/32768)"},
      {frac(1, 100000), '*', frac(100000, 7), "(1/7)"},
      {frac(2147483647, 2), '-', frac(2147483645, 2), "(1/1)"},
      {frac(1, 2147483646), '+', frac(1, 2147483646), "(1/1073741823)"},
  };
  for (const Row& r : rows) {
    // The compound operator changes its left side, so it works on a copy and r.a stays intact for
    // the failure message.
    frac a = r.a;
    frac result;
    switch (r.op) {
      case '+':
        result = a + r.b;
        a += r.b;
        break;
      case '-':
        result = a - r.b;
        a -= r.b;
        break;
      case '*':
        result = a * r.b;
        a *= r.b;
        break;
      default:
        result = a / r.b;
        a /= r.b;
        break;
    }
    EXPECT_EQ(Text(result), r.expected) << Text(r.a) << r.op << Text(r.b);
    EXPECT_EQ(Text(a), r.expected) << "compound " << Text(r.a) << r.op << Text(r.b);
  }
}

TEST(Frac, ResultsBeyond32BitsAreApproximated) {
  EXPECT_EQ(Text(frac(1, 3) + frac(1, 4)), "(7/12)");

  struct Row {
    frac a;
    char op;
    frac b;
    // The value to come close to; where the true result is out of range this is the limit instead,
    // as for -7 / (1/1000000000), which is -7000000000.
    double exact;
  };
  const Row rows[] = {
      {frac(65536, 3), '*', frac(65536, 5), 4294967296.0 / 15},
      {frac(1, 2147483647), '+', frac(1, 2147483646), 1.0 / 2147483647 + 1.0 / 2147483646},
      {frac(2147483647, 1), '+', frac(2147483647, 1), 2147483647.0},  // saturates
      {frac(1, 65537), '*', frac(1, 65539), 0.0},                     // below 1/2^31
      {frac(-7, 1), '/', frac(1, 1000000000), -2147483647.0},
  };
  for (const Row& r : rows) {
    frac result;
    switch (r.op) {
      case '+':
        result = r.a + r.b;
        break;
      case '*':
        result = r.a * r.b;
        break;
      default:
        result = r.a / r.b;
        break;
    }
    // Quotients have no Exact function to compare with.
    if (r.op != '/') {
      frac checked;
      bool exact = r.op == '+' ? ExactSum(r.a, r.b, checked) : ExactProduct(r.a, r.b, checked);
      EXPECT_FALSE(exact) << Text(r.a) << r.op << Text(r.b);
      EXPECT_EQ(Text(checked), Text(result));
    }
    // Ends the test here, since the quotient below means nothing with a denominator of 0.
    ASSERT_NE(result.d, 0);
    double got = double(result.n) / result.d;
    // The tolerance grows with the value: about 2.1 at 2147483647, but 1e-9 near 0, where
    // 1/2147483647 (about 4.7e-10) still passes as 0.
    EXPECT_NEAR(got, r.exact, 1e-9 * (1 + (r.exact < 0 ? -r.exact : r.exact)))
        << Text(r.a) << r.op << Text(r.b) << " gave " << Text(result);
  }
  // Exact results, also those whose operands' products leave 32 bits.
  frac checked;
  EXPECT_TRUE(ExactSum(frac(1, 3), frac(1, 4), checked));
  EXPECT_EQ(Text(checked), "(7/12)");
  EXPECT_TRUE(ExactSum(frac(1, 2147483646), frac(1, 2147483646), checked));
  EXPECT_EQ(Text(checked), "(1/1073741823)");
  // Both products are 4295032832, past 32 bits, yet they reduce to 1/1, so nothing is lost.
  EXPECT_TRUE(ExactProduct(frac(65536, 65537), frac(65537, 65536), checked));
  EXPECT_EQ(Text(checked), "(1/1)");
  EXPECT_TRUE(ExactSum(frac(1, 0), frac(1, 4), checked));
  EXPECT_EQ(Text(checked), "(1/0)");
  EXPECT_EQ(Text(frac(1L << 33, 1L << 34)), "(1/2)");  // reduced to fit, exact
  // The wide numerator bypasses the constructor's plain store, which is why this gives 1/0 while
  // frac(3, 0) keeps its 3.
  EXPECT_EQ(Text(frac(7L << 32, 0)), "(1/0)");         // undefined stays undefined
}

TEST(Frac, Comparisons) {
  struct Row {
    frac a, b;
    const char* relations;  // of < <= == != >= >, each 1 or 0
  };
  // For 1/-2 against 1/3 the cross products are 3 and -2, which alone would say greater; the
  // single negative denominator turns that round. 100000/100001 and 100001/100002 have cross
  // products 10000200000 and 10000200001, one apart, so any rounding would show.
  const Row rows[] = {
      {frac(1, 2), frac(2, 3), "110100"},
      {frac(2, 4), frac(1, 2), "011010"},
      {frac(0, 4), frac(), "011010"},
      {frac(1, -2), frac(1, 3), "110100"},  // one negative denominator
      {frac(-1, -2), frac(1, 2), "011010"},
      {frac(3, 8), frac(1, 4), "000111"},
      {frac(-1, 4), frac(0, 1), "110100"},
      // Cross products beyond 32 bits.
      {frac(100000, 100001), frac(100001, 100002), "110100"},
      {frac(2147483647, 2), frac(2147483646, 2), "000111"},
  };
  for (const Row& r : rows) {
    std::string got;
    got += r.a < r.b ? '1' : '0';
    got += r.a <= r.b ? '1' : '0';
    got += r.a == r.b ? '1' : '0';
    got += r.a != r.b ? '1' : '0';
    got += r.a >= r.b ? '1' : '0';
    got += r.a > r.b ? '1' : '0';
    EXPECT_EQ(got, r.relations) << Text(r.a) << " vs " << Text(r.b);
  }
}

TEST(Frac, Gcd) {
  EXPECT_EQ(frac::gcd(12, 18), 6);
  EXPECT_EQ(frac::gcd(-12, 18), 6);
  EXPECT_EQ(frac::gcd(7, 7), 7);
  EXPECT_EQ(frac::gcd(0, 5), 1);
  EXPECT_EQ(frac::gcd(0, 0), 1);
  // The magnitude of INT_MIN does not fit an int, so it has to be taken in the wider type.
  EXPECT_EQ(frac::gcd(INT_MIN, 2), 2);
}

// A step added to many times gives each the plain sum, whether the time was
// seen before in the same step or not, also past the remembered few, and
// for equal values written with other denominators.
TEST(Frac, StepAddsTheSameAsPlainSums) {
  // The fifth different pair, 7/20, exceeds the four remembered sums, and earlier times return
  // after it. 2/8 and 1/4 are equal but count as different times, because the look-up compares the
  // fields.
  const frac times[] = {frac(0, 1),          frac(1, 4),  frac(0, 1),  frac(2, 8),  frac(1, 4),
                        frac(3, 5),          frac(7, 20), frac(1, 4),  frac(0, 4),  frac(9, 10),
                        frac(0, 1),          frac(3, 5),  frac(-1, 4), frac(1, -4), frac(5, 0),
                        frac(2147483647, 2), frac(0, 1)};
  for (const frac& step : {frac(1, 5), frac(1, 20), frac(0, 1), frac(3, 4), frac(1, 0)}) {
    // One adder serves the whole inner loop so that its remembered sums are reused; a new step
    // needs a new adder, as those sums hold for one step only.
    FracStep adder(step);
    for (const frac& t : times) {
      frac viaStep = t;
      adder.AddTo(viaStep);
      frac plain = t;
      plain += step;
      EXPECT_EQ(Text(viaStep), Text(plain)) << Text(t) << " + " << Text(step);
    }
  }
}

}  // namespace
}  // namespace kvar
