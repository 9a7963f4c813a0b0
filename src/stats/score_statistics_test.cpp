// The statistics recorder on hand-made reports, whose figures are worked
// out here by hand, and the texts of the figures (JSON, CSV, JSON Lines).
// The figures of real tunings on real scores are checked through the kvar
// program in driver/statistics_test.cpp.
#include "stats/score_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kvar {
namespace {

constexpr int64_t kSemitone = Pitch::kUnitsPerSemitone;

Pitch At(int key, double cents) {
  Pitch p;
  p.silent = false;
  p.units = int64_t(key) * kSemitone + std::llround(cents * double(kSemitone) / 100.0);
  return p;
}

Pitch Silent() { return Pitch(); }

// Twelve-tone equal temperament on key 60, its anchor moved by cents.
ToneSystem Equal(double cents = 0, int anchor = 60) {
  ToneSystem t{};
  t.anchor = static_cast<int16_t>(anchor);
  t.width = 12;
  t.period = 12 * kUnitsPerSemitone;
  for (int i = 0; i < 12; ++i) t.tone[i] = At(anchor + i, cents).units;
  return t;
}

ScoreTime T(int quarters) { return ScoreTime(quarters, 4); }

struct Recorder {
  StatisticsRecorder stats;
  ToneSystem start[kInstrumentCount];
  Recorder() {
    const ToneSystem* current[kInstrumentCount];
    for (int i = 0; i < kInstrumentCount; ++i) {
      start[i] = Equal();
      current[i] = &start[i];
    }
    stats.Start(current);
  }
};

TEST(StatisticsRecorder, CountsWhatSoundsForATime) {
  Recorder r;
  ScoreStatistics f;
  // Note 1: c at +10 cents, then at the instant it starts at +20 (a chord
  // re-anchors), which is all it sounds at; re-pitched to -5 while it
  // sounds; at its end a retuning to +30 that never sounds.
  r.stats.note_started(T(0), 1, 0, 60, At(60, 10));
  r.stats.note_retuned(T(0), 1, At(60, 20));
  r.stats.note_retuned(T(2), 1, At(60, -5));
  // Note 2: in tune all the time, retuned to the same pitch (reported for
  // every sounding note) and silent for a while.
  r.stats.note_started(T(1), 2, 0, 64, At(64, 0));
  r.stats.note_retuned(T(2), 2, At(64, 0.0005));
  r.stats.note_retuned(T(3), 2, Silent());
  // Note 3: silent all the time.
  r.stats.note_started(T(1), 3, 0, 61, Silent());
  r.stats.note_ended(T(2), 3);
  r.stats.note_retuned(T(4), 1, At(60, 30));
  r.stats.note_ended(T(4), 1);
  r.stats.note_ended(T(4), 2);
  // Note 4: still sounding at the end, at -40 cents, 2 cents off.
  r.stats.note_started(T(4), 4, 0, 67, At(67, -40));
  r.stats.action_executed(T(0), 0, "A");
  r.stats.action_executed(T(2), 0, "B");
  f = r.stats.Finish();
  EXPECT_EQ(f.notes, 4);
  EXPECT_EQ(f.silent_notes, 1);
  EXPECT_EQ(f.notes_off_equal_temperament, 2);  // notes 1 and 4
  EXPECT_EQ(f.notes_repitched, 1);              // note 1: +20 then -5
  EXPECT_EQ(f.actions, 2);
  EXPECT_EQ(f.tone_system_changes, 0);
  EXPECT_NEAR(f.largest_deviation, 40, 1e-4);
  EXPECT_NEAR(f.largest_signed, -40, 1e-4);
  // The pitches the notes start with: +20, 0 and -40.
  EXPECT_NEAR(f.mean_deviation, 20, 1e-4);
  EXPECT_TRUE(f.anchors.empty());  // nothing retuned
}

TEST(StatisticsRecorder, TheAnchorOfEachInstrumentThatRetunes) {
  Recorder r;
  // Instrument 1 (index 0): two changes at one instant count as one, and a
  // change that a later report of its instant takes back counts as none.
  r.stats.tone_system_changed(T(0), 0, Equal(-15.6413));
  r.stats.tone_system_changed(T(0), 0, Equal(3.91));
  r.stats.note_started(T(0), 1, 0, 60, At(60, 3.91));
  r.stats.tone_system_changed(T(2), 0, Equal(7.82));
  r.stats.tone_system_changed(T(2), 0, Equal(3.91));
  r.stats.tone_system_changed(T(4), 0, Equal(-21.5063));
  r.stats.tone_system_changed(T(6), 0, Equal(-10));
  r.stats.note_ended(T(8), 1);
  // Instrument 3 plays in equal temperament all the time: not listed.
  r.stats.note_started(T(1), 2, 2, 62, At(62, 0));
  r.stats.tone_system_changed(T(1), 2, Equal());
  r.stats.note_ended(T(3), 2);
  ScoreStatistics f = r.stats.Finish();
  EXPECT_EQ(f.tone_system_changes, 3);  // at 0, 4 and 6
  ASSERT_EQ(f.anchors.size(), 1u);
  const AnchorDrift& a = f.anchors[0];
  EXPECT_EQ(a.instrument, 0);
  EXPECT_NEAR(a.start, 3.91, 1e-4);
  EXPECT_NEAR(a.end, -10, 1e-4);
  EXPECT_NEAR(a.lowest, -21.5063, 1e-4);
  EXPECT_NEAR(a.highest, 3.91, 1e-4);
  // The line: one point an instant that changed something, in time order.
  ASSERT_EQ(a.line.size(), 3u);
  EXPECT_NEAR(a.line[0].at, 0, 1e-9);
  EXPECT_NEAR(a.line[1].at, 0.5, 1e-9);
  EXPECT_NEAR(a.line[2].cents, -10, 1e-4);
}

TEST(StatisticsRecorder, ALongLineKeepsItsExtremesInBoundedPoints) {
  Recorder r;
  // 100000 instants, the anchor going down a cent each, one spike up.
  for (int i = 1; i <= 100000; ++i)
    r.stats.tone_system_changed(ScoreTime(i, 16), 0, Equal(i == 50000 ? 500 : -i / 1000.0));
  ScoreStatistics f = r.stats.Finish();
  ASSERT_EQ(f.anchors.size(), 1u);
  const AnchorDrift& a = f.anchors[0];
  EXPECT_LE(a.line.size(), kDriftPoints);
  EXPECT_NEAR(a.highest, 500, 1e-4);
  EXPECT_NEAR(a.lowest, -100, 1e-4);
  EXPECT_NEAR(a.end, -100, 1e-4);
  double highest = -1e9;
  for (const AnchorDrift::Point& p : a.line) highest = std::max(highest, p.cents);
  EXPECT_NEAR(highest, 500, 1e-4);
  EXPECT_EQ(f.tone_system_changes, 100000);
}

TEST(StatisticsTexts, FieldsAsTheFormatsWantThem) {
  struct Case {
    std::string text, json, csv;
  } cases[] = {
      {"plain.gmn", "\"plain.gmn\"", "plain.gmn"},
      {"a,b.gmn", "\"a,b.gmn\"", "\"a,b.gmn\""},
      {"say \"hi\"\\.gmn", "\"say \\\"hi\\\"\\\\.gmn\"", "\"say \"\"hi\"\"\\.gmn\""},
      {"line\nend", "\"line\\u000aend\"", "\"line\nend\""},
      {"K\xC3\xB6ln.gmn", "\"K\xC3\xB6ln.gmn\"", "K\xC3\xB6ln.gmn"},  // UTF-8 stays
      {"K\xF6ln.gmn", "\"K\xC3\xB6ln.gmn\"", "K\xF6ln.gmn"},          // Latin-1 read as such
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
    EXPECT_EQ(CsvField(c.text), c.csv) << c.text;
  }
  EXPECT_EQ(FixedNumber(-0.00001), "0.0000");
  EXPECT_EQ(FixedNumber(-21.50629), "-21.5063");
  EXPECT_EQ(FixedNumber(std::nan("")), "0.0000");
}

TEST(StatisticsTexts, TheRowsOfTheTable) {
  ScoreStatistics f;
  f.notes = 27;
  f.notes_off_equal_temperament = 25;
  f.notes_repitched = 1;
  f.actions = 19;
  f.tone_system_changes = 9;
  f.largest_deviation = 56.69886;
  f.mean_deviation = 25.5;
  AnchorDrift a;
  a.instrument = 2;
  a.start = 0;
  a.end = -43.0126;
  a.lowest = -43.0126;
  a.highest = 0;
  f.anchors.push_back(a);
  const std::string csv = StatisticsTableRow(TableFormat::Csv, "x/a,b.gmn", f);
  EXPECT_EQ(csv,
            "\"x/a,b.gmn\",27,25,1,0,19,9,56.6989,25.5000,,,,,,,,,0.0000,-43.0126,-43.0126,"
            "0.0000" +
                std::string(13 * 4, ',') + "\n");
  // As many fields as the header names.
  const std::string header = StatisticsTableHeader(TableFormat::Csv);
  EXPECT_EQ(std::count(header.begin(), header.end(), ','), 9 + 16 * 4 - 1);
  EXPECT_EQ(header.substr(0, 30), "score,notes,notes_off_equal_te");
  EXPECT_EQ(StatisticsTableRow(TableFormat::JsonLines, "a.gmn", f),
            "{\"score\": \"a.gmn\", \"notes\": 27, \"notes_off_equal_temperament\": 25, "
            "\"notes_repitched\": 1, \"silent_notes\": 0, \"actions\": 19, "
            "\"tone_system_changes\": 9, \"largest_deviation_cents\": 56.6989, "
            "\"mean_deviation_cents\": 25.5000, \"anchors\": [{\"instrument\": 3, "
            "\"start_cents\": 0.0000, \"end_cents\": -43.0126, \"lowest_cents\": -43.0126, "
            "\"highest_cents\": 0.0000}]}\n");
  EXPECT_EQ(StatisticsTableHeader(TableFormat::JsonLines), "");
  const std::string json = StatisticsJson("a.gmn", "adaptive", "a", f, 0.25);
  EXPECT_NE(json.find("\n  \"keys\": \"a\",\n"), std::string::npos);
  EXPECT_NE(json.find("\n  \"seconds\": 0.2500\n}\n"), std::string::npos);
}

}  // namespace
}  // namespace kvar
