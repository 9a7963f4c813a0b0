// Tests of the pitch scale: conversions, key positions and key pitches.
#include "compiler/retuning_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compiler/table_generator.h"

namespace kvar {
namespace {

// Lets the expected pitches be written in semitones. Products stay within 32 bits from -128 up to
// 127 semitones; 128 would overflow.
constexpr int32_t kSemitone = kUnitsPerSemitone;

// A 12-tone equal-tempered system at anchor 60 whose tone p is 60 + p semitones.
ToneSystem equal_tempered12() {
  // The braces zero the whole record, so the slots from width on are silent and no tone is marked
  // out of range.
  ToneSystem t{};
  t.anchor = 60;
  t.width = 12;
  t.period = 12 * kSemitone;
  for (int p = 0; p < 12; ++p) t.tone[p] = (60 + p) * kSemitone;
  return t;
}

TEST(Runtime, NeutralToneSystemGivesEveryKeyItsSemitone) {
  EXPECT_EQ(neutral_tone_system.anchor, 60);
  EXPECT_EQ(neutral_tone_system.width, 1);
  EXPECT_EQ(neutral_tone_system.period, kSemitone);
  // 60 * 16777216 = 1006632960. With width 1 each key has position 0, so key 61 is tone 0 plus one
  // period of a semitone.
  EXPECT_EQ(pitch_of_key(neutral_tone_system, 60), 1006632960);
  EXPECT_EQ(pitch_of_key(neutral_tone_system, 61), 1023410176);
  EXPECT_EQ(pitch_of_key(neutral_tone_system, 0), 0 * kSemitone);  // 0 means silent here too
  EXPECT_EQ(pitch_of_key(neutral_tone_system, 21), 21 * kSemitone);
  for (int i = 1; i < kMaxWidth; ++i) EXPECT_EQ(neutral_tone_system.tone[i], 0);
}

TEST(Runtime, KeyPositionAndPitchInTwelveToneSystem) {
  ToneSystem t = equal_tempered12();
  // Silences every key that falls on position 3, whatever its period: 51, 63 and 87 below all give
  // 0.
  t.tone[3] = 0;  // a silent position
  struct Row {
    int key;
    int position;
    int periods;
    int32_t pitch;
  };
  // Keys below the anchor show the floor division. Key 59 has d = -1, which C++ divides to
  // quotient 0 and remainder -1; the correction makes that position 11, period -1, and the pitch
  // 71 - 12 = 59 semitones. Key 48 divides exactly and must not be corrected.
  const Row rows[] = {
      {60, 0, 0, 60 * kSemitone},
      {59, 11, -1, 989855744},
      {72, 0, 1, 72 * kSemitone},
      {48, 0, -1, 48 * kSemitone},
      {47, 11, -2, 47 * kSemitone},
      {71, 11, 0, 71 * kSemitone},
      {63, 3, 0, 0},
      {51, 3, -1, 0},
      {87, 3, 2, 0},
      {0, 0, -5, 0 * kSemitone},
      {-1, 11, -6, -1 * kSemitone},
  };
  for (const Row& r : rows) {
    KeyPlace l = key_place(t, r.key);
    EXPECT_EQ(l.position, r.position) << r.key;
    EXPECT_EQ(l.periods, r.periods) << r.key;
    EXPECT_EQ(pitch_of_key(t, r.key), r.pitch) << r.key;
  }
}

TEST(Runtime, AnchorAboveTheKeyStillGivesPositionsInRange) {
  ToneSystem t{};
  t.anchor = 67;
  t.width = 5;
  t.period = 7 * kSemitone;
  for (int p = 0; p < 5; ++p) t.tone[p] = (67 + p) * kSemitone;
  for (int k = -200; k <= 200; ++k) {
    KeyPlace l = key_place(t, k);
    ASSERT_GE(l.position, 0);
    ASSERT_LT(l.position, 5);
    // Together with the range checks this identity allows just one answer per key. Key 66 has d =
    // -1, so position 4 and period -1: -1 * 5 + 4 = -1.
    ASSERT_EQ(l.periods * 5 + l.position, k - 67);
  }
}

TEST(Runtime, PitchSumWrapsInThirtyTwoBits) {
  ToneSystem t = neutral_tone_system;
  // 32767 semitones do not fit the scale; the sum wraps like 32-bit arithmetic.
  int64_t exact = int64_t(32767) * kSemitone;
  // 32 bits span 256 semitones, and 32767 leaves the remainder 255, so the wrapped result is -1
  // semitone, or -16777216.
  EXPECT_EQ(pitch_of_key(t, 32767), static_cast<int32_t>(static_cast<uint32_t>(exact)));
}

TEST(Runtime, FrequencyAndRatioConversions) {
  // 69 * 16777216 = 1157627904, the value of key 69.
  EXPECT_EQ(pitch_of_frequency(440.0), 1157627904);
  EXPECT_EQ(pitch_of_frequency(880.0), 1157627904 + 12 * kSemitone);
  EXPECT_EQ(interval_of_ratio(2.0), 201326592);
  EXPECT_EQ(interval_of_ratio(1.0), 0);
  EXPECT_EQ(interval_of_ratio(0.5), -201326592);
  // Truncation toward zero: a fifth of 3/2 is 7.01955 semitones.
  EXPECT_EQ(interval_of_ratio(1.5),
            static_cast<int32_t>(std::log(1.5) * 17.312340490667562 * kSemitone));
  // Truncation toward zero treats both signs alike; rounding down would make the negative interval
  // one unit larger in size.
  EXPECT_EQ(interval_of_ratio(2.0 / 3.0), -interval_of_ratio(1.5));
}

TEST(Runtime, ConversionsOutsideTheScaleAreRecognisedAndSaturate) {
  EXPECT_TRUE(frequency_fits(440.0));
  EXPECT_TRUE(frequency_fits(13000.0));
  EXPECT_FALSE(frequency_fits(14000.0));  // above 128 semitones
  EXPECT_FALSE(frequency_fits(0.0));
  EXPECT_FALSE(frequency_fits(-1.0));
  // A NaN fails the test for being positive, as every comparison with it is false.
  EXPECT_FALSE(frequency_fits(std::nan("")));
  EXPECT_EQ(pitch_of_frequency(14000.0), std::numeric_limits<int32_t>::max());
  EXPECT_TRUE(ratio_fits(2.0));
  EXPECT_TRUE(ratio_fits(0.01));
  // A ratio of 2000 is about 131.6 semitones, past the limit of 128; its reciprocal passes the
  // lower end in the same way.
  EXPECT_FALSE(ratio_fits(2000.0));
  EXPECT_FALSE(ratio_fits(0.0));
  EXPECT_EQ(interval_of_ratio(2000.0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(interval_of_ratio(1.0 / 2000.0), std::numeric_limits<int32_t>::min());
}

// The tone systems of Scala and AnaMark files: 0 Hz is no tone, and a tone
// at key 0 of equal temperament (pitch value 0) stays a tone.
TEST(Runtime, ToneSystemFromFrequencies) {
  const double hz[3] = {440.0 * std::exp2(-69.0 / 12.0), 0.0, 440.0};
  ToneSystem ts{};
  ASSERT_TRUE(tone_system_from_frequencies(0, 3, hz, 1200.0, ts));
  EXPECT_EQ(0, ts.anchor);
  EXPECT_EQ(3, ts.width);
  EXPECT_EQ(12 * kSemitone, ts.period);
  // The pitch value 0 would read as silent, so the tone is stored as 1, the smallest step above
  // it. The 0 Hz entry next to it does become 0.
  EXPECT_EQ(1, ts.tone[0]);
  EXPECT_EQ(0, ts.tone[1]);
  EXPECT_NEAR(69.0 * kSemitone, ts.tone[2], 1.0);
  // Five octaves above 440 Hz is 69 + 60 = 129 semitones, just beyond the scale.
  const double beyond[1] = {440.0 * std::exp2(60.0 / 12.0)};
  EXPECT_FALSE(tone_system_from_frequencies(60, 1, beyond, 1200.0, ts));
  // 73 is one more than kMaxWidth. The array holds just three frequencies, so the width has to be
  // refused before they are read.
  EXPECT_FALSE(tone_system_from_frequencies(60, 73, hz, 1200.0, ts));
}

}  // namespace
}  // namespace kvar
