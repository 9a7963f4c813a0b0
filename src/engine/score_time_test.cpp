// Score time: reduced fractions, exact sums across the clocks of the formats,
// and refusal instead of wrapping.
#include "engine/score_time.h"

#include <gtest/gtest.h>

namespace kvar {
namespace {

TEST(ScoreTime, KeptInLowestTermsWithPositiveDenominator) {
  struct Case {
    int64_t n, d, want_n, want_d;
  };
  const Case cases[] = {
      {2, 4, 1, 2}, {0, 7, 0, 1}, {3, -6, -1, 2}, {-3, -6, 1, 2}, {960, 3840, 1, 4},
  };
  for (const Case& c : cases) {
    ScoreTime t(c.n, c.d);
    EXPECT_EQ(t.numerator(), c.want_n) << c.n << "/" << c.d;
    EXPECT_EQ(t.denominator(), c.want_d) << c.n << "/" << c.d;
  }
  // A value already in lowest terms, as frac sums are, is taken without a
  // search and equals the reduced one: the sign in either field, zero over
  // any denominator, 32-bit extremes.
  const Case reduced[] = {
      {1, 2, 1, 2},
      {3, -7, -3, 7},
      {-5, -9, 5, 9},
      {0, 8, 0, 1},
      {INT32_MAX, INT32_MIN, -int64_t(INT32_MAX), -int64_t(INT32_MIN)},
  };
  for (const Case& c : reduced) {
    ScoreTime t = ScoreTime::FromLowestTerms(c.n, c.d);
    EXPECT_EQ(t, ScoreTime(c.n, c.d)) << c.n << "/" << c.d;
    EXPECT_EQ(t.numerator(), c.want_n) << c.n << "/" << c.d;
    EXPECT_EQ(t.denominator(), c.want_d) << c.n << "/" << c.d;
  }
}

TEST(ScoreTime, ClocksOfTheFormatsAddUpExactly) {
  // A MIDI tick at 480 a quarter, a MusicXML division of a triplet eighth at
  // 3 divisions a quarter and a GUIDO sixteenth meet on one clock.
  ScoreTime tick(1, 1920), triplet(1, 12), sixteenth(1, 16);
  ScoreTime sum = tick * ScoreTime(480) + triplet * ScoreTime(3) + sixteenth * ScoreTime(4);
  EXPECT_EQ(sum, ScoreTime(3, 4));
  EXPECT_LT(ScoreTime(1, 3), ScoreTime(1, 2));
  EXPECT_GT(ScoreTime(-1, 3), ScoreTime(-1, 2));
  EXPECT_EQ(ScoreTime(3, 4) - ScoreTime(1, 4), ScoreTime(1, 2));
  EXPECT_DOUBLE_EQ(ScoreTime(3, 8).quarters(), 1.5);
}

TEST(ScoreTime, TextOfAMessage) {
  EXPECT_EQ(ScoreTime(0).text(), "0");
  EXPECT_EQ(ScoreTime(1991).text(), "1991");
  EXPECT_EQ(ScoreTime(18, 8).text(), "9/4");
  EXPECT_EQ(ScoreTime(-1, 3).text(), "-1/3");
}

TEST(ScoreTime, RefusesWhatDoesNotFit) {
  EXPECT_THROW(ScoreTime(1, 0), std::domain_error);
  EXPECT_THROW(ScoreTime(1) / ScoreTime(0), std::domain_error);
  ScoreTime big(INT64_MAX / 2 + 1);
  EXPECT_THROW(big + big, std::overflow_error);
  // Coprime denominators near 2^31: two fit 64 bits, three do not.
  ScoreTime a(1, 2147483647), b(1, 2147483629);
  EXPECT_NO_THROW(a * b);
  EXPECT_THROW(a * b * ScoreTime(1, 2147483587), std::overflow_error);
}

}  // namespace
}  // namespace kvar
