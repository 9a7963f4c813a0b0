// Tests of the run-time protocol: the exact lines of the four reports.
#include "engine/testing/protocol.h"

#include "engine/engine_test_util.h"

namespace kvar {
namespace {

using testing_util::EngineFixture;
using testing_util::equal_tempered12;

// Checks the report texts character by character, along with some line counts. The tests install a
// tone system on an instrument, place sounding keys directly in its state where needed, request a
// report and compare the text. The tone values are chosen so that silent tones, fractions of a
// semitone, empty key lists and the widest tone system all show up in the output.
constexpr int32_t kSemitone = kUnitsPerSemitone;

class Protocol : public EngineFixture {
 protected:
  RuntimeReport report;
  void hold(int instr, std::initializer_list<int> keys) {
    // Resetting the count first makes the new keys replace those held before. The keys are stored
    // in the order given, which the reports keep.
    engine.instrument(instr).sounding_key_count = 0;
    Engine::Instrument& in = engine.instrument(instr);
    for (int k : keys) in.sounding_keys[in.sounding_key_count++] = static_cast<int16_t>(k);
  }
};

TEST_F(Protocol, ToneSystemReport) {
  // An instrument not yet given a tone system here reports one tone at key 60 with a period of one
  // semitone: four heading lines and one tone line.
  report.tone_system(engine, 0);
  EXPECT_EQ(report.text,
            "Tonsystem: (#1)\nAnker= 60\nBreite= 1\nPeriode= 100.0 cent\n 0 : 261.6 Hz (60.00)");
  EXPECT_EQ(report.lines, 5);

  ToneSystem t = equal_tempered12();
  // Only the first four slots are reported, although the tone system copied here has more. Moving
  // the anchor to 57 alters just the Anker line, since tones are listed by slot.
  t.width = 4;
  t.anchor = 57;
  t.tone[1] = 61 * kSemitone + kSemitone / 2;
  t.tone[3] = 0;
  t.period = 3 * kSemitone;
  *engine.instrument(11).tone_system = t;
  report.tone_system(engine, 11);
  EXPECT_EQ(report.text,
            "Tonsystem: (#12)\nAnker= 57\nBreite= 4\nPeriode= 300.0 cent\n"
            " 0 : 261.6 Hz (60.00)\n 1 : 285.3 Hz (61.50)\n 2 : 293.7 Hz (62.00)\n 3 : %");
}

TEST_F(Protocol, SoundingFrequenciesReport) {
  // With no keys held, the report is the heading alone.
  report.sounding_frequencies(engine, 3);
  EXPECT_EQ(report.text, "Liegende T\xF6ne: (#4)");
  ToneSystem t = equal_tempered12();
  t.tone[1] = 61 * kSemitone + kSemitone / 2;
  t.tone[3] = 0;
  *engine.instrument(3).tone_system = t;
  // Key 63 falls on silent position 3. Key 5 lies below the anchor and is brought down by whole
  // periods to 10.9 Hz.
  hold(3, {69, 61, 63, 5});
  report.sounding_frequencies(engine, 3);
  EXPECT_EQ(report.text,
            "Liegende T\xF6ne: (#4)\n"
            "69 :    440.0 Hz ( 69.00)\n"
            "61 :    285.3 Hz ( 61.50)\n"
            "63 : %\n"
            " 5 :     10.9 Hz (  5.00)");
}

TEST_F(Protocol, ToneRelationsReport) {
  *engine.instrument(0).tone_system = equal_tempered12();
  report.tone_relations(engine, 0);
  EXPECT_EQ(
      report.text,
      "Aktuelle Relationen: (#1)\nbzgl. [0]\n 1:100.0 cent\n 2:200.0 cent\n 3:300.0 cent\n 4:400.0 "
      "cent\n"
      " 5:500.0 cent\n 6:600.0 cent\n 7:700.0 cent\n 8:800.0 cent\n 9:900.0 cent\n10:1000.0 cent\n"
      "11:1100.0 cent");

  ToneSystem t = equal_tempered12();
  t.width = 5;
  // With tone 0 silent, tone 1 becomes the reference, so tone 2 is 100 cents and tone 4 is 300
  // cents.
  t.tone[0] = 0;
  t.tone[3] = 0;
  *engine.instrument(0).tone_system = t;
  report.tone_relations(engine, 0);
  EXPECT_EQ(report.text,
            "Aktuelle Relationen: (#1)\nbzgl. [1]\n 2:100.0 cent\n 3:%\n 4:300.0 cent");

  // With no tone left to refer to, the heading shows the width, 5.
  for (int i = 0; i < 5; ++i) t.tone[i] = 0;
  *engine.instrument(0).tone_system = t;
  report.tone_relations(engine, 0);
  EXPECT_EQ(report.text, "Aktuelle Relationen: (#1)\nbzgl. [5]");
}

TEST_F(Protocol, SoundingRelationsReport) {
  report.sounding_intervals(engine, 15);
  EXPECT_EQ(report.text, "Liegende Relationen (#16):");
  ToneSystem t = equal_tempered12();
  t.tone[1] = 61 * kSemitone + kSemitone / 2;
  t.tone[3] = 0;
  *engine.instrument(15).tone_system = t;
  // Each key is compared with the one before it: 64 against 60 gives 400 cents, and silent 63
  // gives a percent sign. Key 62 is then measured against the 0 of silent 63, giving 6200, and 61
  // at 61.5 semitones lies 50 cents below 62.
  hold(15, {60, 64, 63, 62, 61});
  report.sounding_intervals(engine, 15);
  EXPECT_EQ(report.text, "Liegende Relationen (#16):\n400.00 cent\n  %\n6200.00 cent\n-50.00 cent");
  EXPECT_EQ(report.lines, 5);
}

TEST_F(Protocol, WideReportsAreKeptWhole) {
  ToneSystem t{};
  t.anchor = 60;
  t.width = kMaxWidth;
  t.period = 12 * kSemitone;
  // Steps of a sixth of a semitone put tone 71 at 60 + 71/6, about 71.83 semitones, the number
  // expected in the last line.
  for (int i = 0; i < kMaxWidth; ++i) t.tone[i] = 60 * kSemitone + i * (kSemitone / 6);
  *engine.instrument(0).tone_system = t;
  report.tone_system(engine, 0);
  EXPECT_EQ(report.lines, 4 + kMaxWidth);
  EXPECT_GT(report.text.size(), 1200u);
  const std::string last = "71 : 518.2 Hz (71.83)";
  EXPECT_EQ(report.text.substr(report.text.size() - last.size()), last);
}

TEST_F(Protocol, FormattedLinesHaveNoLengthLimit) {
  report.begin();
  std::string long_text(600, 'x');
  report.format("%s|%d", long_text.c_str(), 7);
  // An empty line still counts and gets its separator, hence the two line breaks in a row and a
  // count of 3.
  report.line("");
  report.line("z");
  EXPECT_EQ(report.text, long_text + "|7\n\nz");
  EXPECT_EQ(report.lines, 3);
}

}  // namespace
}  // namespace kvar
