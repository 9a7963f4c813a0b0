// Tests of the tuning-format writers: the whole text of small exports for
// each format's rules (degrees and "x" of a Scala pair, the keys from key
// 60 of an .ascl, the two sections of a .tun, the bytes and checksum of a
// bulk dump), the keys a format cannot say, and the refusals. The round
// trip over real tunings, read back by Kvar and by independent readers,
// is the driver's test (driver/tuning_round_trip_test.cpp).
#include "tunings/tuning_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kvar {
namespace {

constexpr int64_t kSemitone = kUnitsPerSemitone;
const double kNone = std::nan("");

// A tone system of the given places, each in cents above key 0, kNone for
// a place without tone (so that a tone at 0 cents stays possible).
ToneSystem Tones(int anchor, const std::vector<double>& cents, double periodCents) {
  ToneSystem ts{};
  ts.anchor = static_cast<int16_t>(anchor);
  ts.width = static_cast<int16_t>(cents.size());
  ts.period = static_cast<int32_t>(std::llround(periodCents * kSemitone / 100.0));
  for (std::size_t i = 0; i < cents.size(); ++i)
    ts.tone[i] =
        std::isnan(cents[i]) ? 0 : static_cast<int32_t>(std::llround(cents[i] * kSemitone / 100.0));
  return ts;
}

ToneSystemExport Source(const ToneSystem& ts, const std::string& name = "WHITE") {
  ToneSystemExport source;
  source.name = name;
  source.origin = "tunings/white.klg";
  source.tones = ts;
  return source;
}

// c d e f g a b on the white keys from key 60, just, the others without tone.
ToneSystem White() {
  return Tones(60,
               {6000.0, kNone, 6203.91, kNone, 6386.3137, 6498.045, kNone, 6701.955, kNone,
                6884.3587, kNone, 7088.2687},
               1200.0);
}

TEST(ScalaExport, DegreesAreTheSoundingPlacesAndTheOthersX) {
  TuningExport out = ExportToneSystem(Source(White()), TuningFormat::Scala);
  ASSERT_EQ(ExportRefusal::None, out.refusal);
  ASSERT_EQ(2u, out.files.size());
  EXPECT_EQ("scl", out.files[0].extension);
  // The cents of the places as the tone system holds them, in units of
  // 1/2^24 semitone (203.91 is 203.909999...).
  EXPECT_EQ(
      "! WHITE.scl\n!\nTone system WHITE of white.klg, written by Kvar\n 7\n!\n"
      " 203.909999\n 386.313701\n 498.044997\n 701.955003\n 884.358698\n 1088.268697\n"
      " 1200.000000\n",
      out.files[0].bytes);
  EXPECT_EQ("kbm", out.files[1].extension);
  EXPECT_EQ(
      "! WHITE.kbm\n!\n! Tone system WHITE of white.klg, written by Kvar\n! Map size\n12\n"
      "! First MIDI note number to retune\n0\n! Last MIDI note number to retune\n127\n"
      "! Middle note where the first entry of the mapping is mapped to\n60\n"
      "! Reference note for which frequency is given\n60\n"
      "! Frequency to tune the above note to\n261.625565\n"
      "! Scale degree to consider as formal octave\n7\n"
      "! Mapping\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n",
      out.files[1].bytes);
  EXPECT_TRUE(out.keysWithoutTone.empty());  // "x" says it
}

TEST(ScalaExport, AnAnchorWithoutToneAndAMiddleNoteAPeriodAway) {
  // Anchor 130 (beyond the MIDI keys) of three places, the first without
  // tone: the mapping starts a period lower, at key 127, degree 0 is the
  // second place, and the reference the sounding key nearest the anchor.
  ToneSystem ts = Tones(130, {kNone, 10010.0, 10150.0}, 300.0);
  TuningExport out = ExportToneSystem(Source(ts, "HIGH"), TuningFormat::Scala);
  ASSERT_EQ(ExportRefusal::None, out.refusal);
  EXPECT_EQ(
      "! HIGH.scl\n!\nTone system HIGH of white.klg, written by Kvar\n 2\n!\n"
      " 139.999998\n 300.000000\n",
      out.files[0].bytes);
  const std::string& kbm = out.files[1].bytes;
  EXPECT_NE(std::string::npos, kbm.find("mapped to\n127\n")) << kbm;
  // Key 129 lies beyond the MIDI keys and 127, a period below the anchor,
  // has no tone; 126 plays the third place two periods down.
  EXPECT_NE(std::string::npos, kbm.find("is given\n126\n")) << kbm;
  EXPECT_NE(std::string::npos, kbm.find("Mapping\nx\n0\n1\n")) << kbm;
}

TEST(ExportRefusals, WhatAFormatCannotHold) {
  const struct {
    ToneSystem tones;
    TuningFormat format;
    int program;
    ExportRefusal refusal;
  } cases[] = {
      {Tones(60, {6000.0}, 0.0), TuningFormat::Scala, 0, ExportRefusal::PeriodNotAbove0},
      {Tones(60, {6000.0}, -1200.0), TuningFormat::Ableton, 0, ExportRefusal::PeriodNotAbove0},
      {Tones(60, {6000.0}, -1200.0), TuningFormat::AnaMark, 0, ExportRefusal::None},
      {Tones(60, {6000.0}, -1200.0), TuningFormat::MidiTuning, 0, ExportRefusal::None},
      {Tones(60, {kNone, kNone}, 1200.0), TuningFormat::AnaMark, 0, ExportRefusal::NoTone},
      {Tones(60, {6000.0}, 1200.0), TuningFormat::MidiTuning, 128,
       ExportRefusal::ProgramOutOfRange},
      {Tones(60, {6000.0}, 1200.0), TuningFormat::MidiTuning, 127, ExportRefusal::None},
  };
  for (const auto& c : cases) {
    ToneSystemExport source = Source(c.tones);
    source.program = c.program;
    TuningExport out = ExportToneSystem(source, c.format);
    EXPECT_EQ(c.refusal, out.refusal) << TuningFormatName(c.format) << " " << c.program;
    EXPECT_EQ(c.refusal == ExportRefusal::None, !out.files.empty());
  }
}

TEST(AbletonExport, KeysFromKey60AndTheirNames) {
  // Anchor 62: the scale begins at key 60, the tone system's place 10 (no
  // tone: its equal-tempered pitch, 6000 cents), then place 11; the
  // reference pitch is the first that sounds, index 1.
  ToneSystem ts = White();
  ts.anchor = 62;
  ToneSystemExport source = Source(ts);
  source.toneNames = {"C", "", "D", "", "E", "F", "", "G", "", "A", "", "B"};
  TuningExport out = ExportToneSystem(source, TuningFormat::Ableton);
  ASSERT_EQ(1u, out.files.size());
  EXPECT_EQ("ascl", out.files[0].extension);
  EXPECT_EQ(
      "! WHITE.ascl\n!\nTone system WHITE of white.klg, written by Kvar\n 12\n!\n"
      // Keys 61 to 71 above key 60 (6000 cents): places 11 (a period down),
      // 0 to 9, those without tone at the keys' own 100 cents a key.
      " -111.731303\n 0.000000\n 300.000000\n 203.909999\n 500.000000\n 386.313701\n"
      " 498.044997\n 800.000000\n 701.955003\n 1000.000000\n 884.358698\n"
      " 1200.000000\n!\n"
      "! @ABL REFERENCE_PITCH 3 1 245.273965\n"
      "! @ABL NOTE_NAMES \"0\" \"B\" \"C\" \"3\" \"D\" \"5\" \"E\" \"F\" \"8\" \"G\" "
      "\"10\" \"A\"\n",
      out.files[0].bytes);
  // Places 1, 3, 6, 8 and 10 from key 62 have no tone, at every period.
  ASSERT_EQ(53u, out.keysWithoutTone.size());
  EXPECT_EQ("0, 3, 5, 8, 10, 12", KeyList(std::vector<int>(out.keysWithoutTone.begin(),
                                                           out.keysWithoutTone.begin() + 6)));
}

TEST(AnaMarkExport, BothSectionsForEveryKey) {
  TuningExport out = ExportToneSystem(Source(White()), TuningFormat::AnaMark);
  ASSERT_EQ(1u, out.files.size());
  const std::string& tun = out.files[0].bytes;
  EXPECT_EQ(0u, tun.find("; WHITE.tun: Tone system WHITE of white.klg, written by Kvar\n"
                         "; AnaMark tuning file, format version 2\n;\n"
                         "; Kvar: keys without tone: 1, 3, 6, 8, 10, 13, 15, 18, 20, 22, 25, "));
  EXPECT_NE(std::string::npos, tun.find(", 121, 123, 126\n;\n[Scale Begin]\nFormat = "
                                        "\"AnaMark-TUN\"\nFormatVersion = 200\n"));
  for (const char* line :
       {"\n[Tuning]\nnote 0 = 0\nnote 1 = 100\nnote 2 = 204\n", "\nnote 64 = 6386\n",
        "\nnote 127 = 12702\n\n",
        "\n[Exact Tuning]\nBaseFreq = 8.1757989156437073\n"
        "note 0 = 0.000000\nnote 1 = 100.000000\nnote 2 = 203.909999\n",
        "\nnote 64 = 6386.313701\n", "\nnote 127 = 12701.955003\n\n[Scale End]\n"})
    EXPECT_NE(std::string::npos, tun.find(line)) << line;
  EXPECT_EQ(tun.size() - 1, tun.rfind('\n'));
  // Keys 1, 3, 6, 8, 10 and theirs every octave have no tone.
  ASSERT_EQ(53u, out.keysWithoutTone.size());
  EXPECT_EQ("1, 3, 6, 8, 10, 13", KeyList(std::vector<int>(out.keysWithoutTone.begin(),
                                                           out.keysWithoutTone.begin() + 6)));
}

// The pitch of key in a bulk dump, in units of 1/16384 semitone.
int64_t DumpSteps(const std::string& dump, int key) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(dump.data()) + 22 + 3 * key;
  return p[0] * 16384 + p[1] * 128 + p[2];
}

TEST(MidiTuningExport, BulkDumpBytesChecksumAndRange) {
  ToneSystemExport source = Source(White(), "A_NAME_LONGER_THAN_SIXTEEN");
  source.program = 5;
  TuningExport out = ExportToneSystem(source, TuningFormat::MidiTuning);
  ASSERT_EQ(1u, out.files.size());
  const std::string& dump = out.files[0].bytes;
  ASSERT_EQ(408u, dump.size());
  EXPECT_EQ(std::string("\xF0\x7E\x7F\x08\x01\x05", 6), dump.substr(0, 6));
  EXPECT_EQ("A_NAME_LONGER_TH", dump.substr(6, 16));
  unsigned char sum = 0;
  for (std::size_t i = 1; i < 406; ++i) sum ^= static_cast<unsigned char>(dump[i]);
  EXPECT_EQ(sum & 0x7F, static_cast<unsigned char>(dump[406]));
  EXPECT_EQ('\xF7', dump[407]);
  for (std::size_t i = 1; i < 407; ++i) EXPECT_LT(static_cast<unsigned char>(dump[i]), 0x80u);
  EXPECT_EQ(60 * 16384, DumpSteps(dump, 60));
  EXPECT_EQ(61 * 16384, DumpSteps(dump, 61));  // no tone: equal-tempered
  EXPECT_EQ((White().tone[4] + 512) / 1024, DumpSteps(dump, 64));
  EXPECT_TRUE(out.keysOutOfRange.empty());

  // A tone system a semitone and a half up puts key 0 near 1.5 and key 127
  // beyond 128 semitones; one below puts key 0 below key 0: each is
  // written at the nearest pitch a dump holds (never 7F 7F 7F).
  TuningExport high =
      ExportToneSystem(Source(Tones(60, {6150.0}, 100.0)), TuningFormat::MidiTuning);
  EXPECT_EQ("127", KeyList(high.keysOutOfRange));
  EXPECT_EQ(128 * 16384 - 2, DumpSteps(high.files[0].bytes, 127));
  TuningExport low = ExportToneSystem(Source(Tones(60, {5950.0}, 100.0)), TuningFormat::MidiTuning);
  EXPECT_EQ("0", KeyList(low.keysOutOfRange));
  EXPECT_EQ(0, DumpSteps(low.files[0].bytes, 0));
  // A pitch within half a step of 128 semitones would round to 7F 7F 7F.
  TuningExport top =
      ExportToneSystem(Source(Tones(60, {6099.998}, 100.0)), TuningFormat::MidiTuning);
  EXPECT_EQ("127", KeyList(top.keysOutOfRange));
  EXPECT_EQ(128 * 16384 - 2, DumpSteps(top.files[0].bytes, 127));
}

TEST(KeyPitch, ToneAtPitchZeroIsATone) {
  ToneSystem equal = Tones(60, {6000.0}, 100.0);
  int64_t pitch = -1;
  ASSERT_TRUE(KeyPitch(equal, 0, pitch));
  EXPECT_EQ(0, pitch);
  EXPECT_TRUE(KeyPitch(equal, -300, pitch));  // far below: 64 bits do not wrap
  EXPECT_EQ(-300 * kSemitone, pitch);
  EXPECT_FALSE(KeyPitch(White(), 61, pitch));
}

TEST(KeyList, RunsOfThreeAndMoreAsRanges) {
  const struct {
    std::vector<int> keys;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{5}, "5"},
      {{5, 6}, "5, 6"},
      {{5, 6, 7}, "5-7"},
      {{0, 1, 2, 3, 5, 7, 8, 9, 127}, "0-3, 5, 7-9, 127"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, KeyList(c.keys));
}

TEST(TuningFormat, NamesInAnyCase) {
  TuningFormat format;
  ASSERT_TRUE(TuningFormatOfName("SyX", format));
  EXPECT_EQ(TuningFormat::MidiTuning, format);
  ASSERT_TRUE(TuningFormatOfName("ascl", format));
  EXPECT_EQ(TuningFormat::Ableton, format);
  EXPECT_FALSE(TuningFormatOfName("kbm", format));
  EXPECT_FALSE(TuningFormatOfName("", format));
  for (int i = 0; i < kTuningFormatCount; ++i) {
    ASSERT_TRUE(TuningFormatOfName(TuningFormatName(static_cast<TuningFormat>(i)), format));
    EXPECT_EQ(i, static_cast<int>(format));
  }
}

}  // namespace
}  // namespace kvar
