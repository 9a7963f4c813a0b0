// Tests of the pitch scale: conversions, key positions and key pitches.
#include "engine/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/engine_test_util.h"

namespace kvar {
namespace {

constexpr int32_t HT = EINHEITEN_PRO_HALBTON;

using testing_util::gleichstufig12;

// With width 1 each key is its own period, so key 61 is tone 0 plus one period, (60 + 1) * 2^24 =
// 1023410176. Key 0 comes out as 60 - 60 = 0, the same value that marks silence.
TEST(Runtime, NeutralToneSystemGivesEveryKeyItsSemitone) {
  EXPECT_EQ(tonsystem_init.anker, 60);
  EXPECT_EQ(tonsystem_init.breite, 1);
  EXPECT_EQ(tonsystem_init.periode, HT);
  EXPECT_EQ(tonhoehe_der_taste(tonsystem_init, 60), 1006632960);
  EXPECT_EQ(tonhoehe_der_taste(tonsystem_init, 61), 1023410176);
  EXPECT_EQ(tonhoehe_der_taste(tonsystem_init, 0), 0 * HT);  // 0 means silent here too
  EXPECT_EQ(tonhoehe_der_taste(tonsystem_init, 21), 21 * HT);
  for (int i = 1; i < MAX_BREITE; ++i) EXPECT_EQ(tonsystem_init.ton[i], 0);
}

// Taken before main runs, before any test has touched the pool.
const TSYS pool_beim_start[2] = {tonsystem_memory[3], tonsystem_memory[16]};
// Compared at start-up like the copies above, because a later anchor change may swap these
// pointers. Entry 16 is the spare one, entry 3 belongs to instrument 3.
const bool zuordnung_beim_start = aktuelles_tonsystem[3] == &tonsystem_memory[3] &&
                                  freies_tonsystem == &tonsystem_memory[16];

TEST(Runtime, PoolStartsNeutralWithSeventeenDistinctEntries) {
  EXPECT_TRUE(zuordnung_beim_start);
  for (const TSYS& t : pool_beim_start) {
    EXPECT_EQ(t.breite, 1);
    EXPECT_EQ(t.periode, HT);
    EXPECT_EQ(t.ton[0], 60 * HT);
  }
  // Whatever earlier tests swapped, the 17 references stay distinct pool entries.
  bool benutzt[ANZAHL_INSTRUMENTE + 1] = {};
  for (TSYS* t : aktuelles_tonsystem) {
    // The two range checks must stop the test before the difference is used as an index into
    // benutzt.
    ASSERT_GE(t - tonsystem_memory, 0);
    ASSERT_LE(t - tonsystem_memory, ANZAHL_INSTRUMENTE);
    EXPECT_FALSE(benutzt[t - tonsystem_memory]);
    benutzt[t - tonsystem_memory] = true;
  }
  EXPECT_FALSE(benutzt[freies_tonsystem - tonsystem_memory]);
  // The order matters: the list binds its arguments by place, distance first and centre second.
  EXPECT_EQ(start_parameter_liste->werte_feld, laufzeit_abstand);
  EXPECT_EQ(start_parameter_liste->next->werte_feld, laufzeit_zentrum);
  EXPECT_EQ(start_parameter_liste->next->next, nullptr);
}

TEST(Runtime, KeyPositionAndPitchInTwelveToneSystem) {
  TSYS t = gleichstufig12();
  t.ton[3] = 0;  // a silent position
  struct Row { int taste; int position; int perioden; int32_t tonhoehe; };
  // Key 59 shows the floor correction: d = -1 divides to quotient 0, remainder -1, which becomes
  // position 11, period -1, and pitch 71 - 12 = 59 semitones. Position 3 stays 0 in every period,
  // since no period is added to a silent tone.
  const Row rows[] = {
      {60, 0, 0, 60 * HT},  {59, 11, -1, 989855744}, {72, 0, 1, 72 * HT},
      {48, 0, -1, 48 * HT}, {47, 11, -2, 47 * HT},   {71, 11, 0, 71 * HT},
      {63, 3, 0, 0},        {51, 3, -1, 0},          {87, 3, 2, 0},
      {0, 0, -5, 0 * HT},   {-1, 11, -6, -1 * HT},
  };
  for (const Row& r : rows) {
    tasten_lage l = lage_der_taste(t, r.taste);
    EXPECT_EQ(l.position, r.position) << r.taste;
    EXPECT_EQ(l.perioden, r.perioden) << r.taste;
    EXPECT_EQ(tonhoehe_der_taste(t, r.taste), r.tonhoehe) << r.taste;
  }
}

TEST(Runtime, AnchorAboveTheKeyStillGivesPositionsInRange) {
  TSYS t{};
  t.anker = 67;
  t.breite = 5;
  t.periode = 7 * HT;
  for (int p = 0; p < 5; ++p) t.ton[p] = (67 + p) * HT;
  // Position range and the sum together allow only floor division. For key 66, d = -1 must give
  // position 4 and period -1, as -1 * 5 + 4 = -1.
  for (int k = -200; k <= 200; ++k) {
    tasten_lage l = lage_der_taste(t, k);
    ASSERT_GE(l.position, 0);
    ASSERT_LT(l.position, 5);
    ASSERT_EQ(l.perioden * 5 + l.position, k - 67);
  }
}

TEST(Runtime, PitchSumWrapsInThirtyTwoBits) {
  TSYS t = tonsystem_init;
  // 32767 semitones do not fit the scale; the sum wraps like 32-bit arithmetic.
  int64_t exakt = int64_t(32767) * HT;
  // The product is formed in 64 bits because it overflows int32_t. As 32767 = 127 * 256 + 255,
  // wrapping leaves 255 * 2^24, which reads as -2^24 when signed.
  EXPECT_EQ(tonhoehe_der_taste(t, 32767), static_cast<int32_t>(static_cast<uint32_t>(exakt)));
}

TEST(Runtime, FrequencyAndRatioConversions) {
  EXPECT_EQ(tonhoehe_aus_frequenz(440.0), 1157627904);
  EXPECT_EQ(tonhoehe_aus_frequenz(880.0), 1157627904 + 12 * HT);
  EXPECT_EQ(intervall_aus_faktor(2.0), 201326592);
  EXPECT_EQ(intervall_aus_faktor(1.0), 0);
  EXPECT_EQ(intervall_aus_faktor(0.5), -201326592);
  // Truncation toward zero: a fifth of 3/2 is 7.01955 semitones.
  EXPECT_EQ(intervall_aus_faktor(1.5), static_cast<int32_t>(std::log(1.5) * 17.312340490667562 * HT));
  // Truncation toward zero treats both signs alike; rounding down would put the negative interval
  // one unit lower.
  EXPECT_EQ(intervall_aus_faktor(2.0 / 3.0), -intervall_aus_faktor(1.5));
}

TEST(Runtime, ConversionsOutsideTheScaleAreRecognisedAndSaturate) {
  // The limit is 128 semitones, as 128 * 2^24 = 2^31. 13000 Hz lies near 127.6 and fits, 14000 Hz
  // near 128.9 does not. NaN fails because its comparison with 0 is false.
  EXPECT_TRUE(frequenz_passt(440.0));
  EXPECT_TRUE(frequenz_passt(13000.0));
  EXPECT_FALSE(frequenz_passt(14000.0));  // above 128 semitones
  EXPECT_FALSE(frequenz_passt(0.0));
  EXPECT_FALSE(frequenz_passt(-1.0));
  EXPECT_FALSE(frequenz_passt(std::nan("")));
  EXPECT_EQ(tonhoehe_aus_frequenz(14000.0), std::numeric_limits<int32_t>::max());
  EXPECT_TRUE(faktor_passt(2.0));
  EXPECT_TRUE(faktor_passt(0.01));
  // A ratio of 2000 is about 131.6 semitones, so it saturates at the top and its reciprocal at the
  // bottom.
  EXPECT_FALSE(faktor_passt(2000.0));
  EXPECT_FALSE(faktor_passt(0.0));
  EXPECT_EQ(intervall_aus_faktor(2000.0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(intervall_aus_faktor(1.0 / 2000.0), std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace kvar
