// Tests of the Scala readers and the keyboard tuning: small texts for the
// rules of the formats, then the corpus of real files in
// tests/corpus/scala/ (every good one reads and tunes, every file of bad/
// is refused with its line).
#include "scala/scala.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace kvar {
namespace {

// The macro has to expand to something a string can be built from, and the tests add the "/"
// before each file name themselves.
const std::string kCorpus = KVAR_SCALA_CORPUS_DIR;

// Gives the expected values by the usual formula for cents: a ratio of 2 is 1200 and 1.5 is about
// 701.955.
double Cents(double ratio) { return 1200.0 * std::log2(ratio); }

// Reduces a reading to one string, so a table can compare whole messages. An accepted text gives
// the empty string; a refused one gives the German message, since ScalaMessage defaults to it.
std::string ScaleError(const std::string& text) {
  ScalaScale scale;
  ScalaFailure failure;
  if (ReadScale(text, "t.scl", scale, failure)) return "";
  return ScalaMessage(failure);
}

// The counterpart of ScaleError for mapping texts, with the name t.kbm appearing in the messages.
std::string MappingError(const std::string& text) {
  KeyboardMapping mapping;
  ScalaFailure failure;
  if (ReadMapping(text, "t.kbm", mapping, failure)) return "";
  return ScalaMessage(failure);
}

// The first text mixes comments, leading blanks and trailing words with CR LF line ends, so it
// passes only if each value is cut down to its first word.
TEST(ScalaScale, PitchesInCentsRatiosAndWholeNumbers) {
  ScalaScale scale;
  ScalaFailure failure;
  ASSERT_TRUE(
      ReadScale("! comment\r\n d e s c \r\n 5 notes\r\n!\r\n100.0 cents\r\n 3/2 fifth\r\n"
                "-7.5\r\n 5\r\n\t2/1\r\n",
                "t.scl", scale, failure))
      << ScalaMessage(failure);
  // The description is kept as the whole line, outer blanks included. Only value lines are cut to
  // a word.
  EXPECT_EQ(" d e s c ", scale.description);
  ASSERT_EQ(5u, scale.cents.size());
  EXPECT_DOUBLE_EQ(100.0, scale.cents[0]);
  EXPECT_NEAR(Cents(1.5), scale.cents[1], 1e-9);
  // A negative pitch is allowed here because the word holds a point and is read as cents. The same
  // sign in a ratio is refused, as the next test shows.
  EXPECT_DOUBLE_EQ(-7.5, scale.cents[2]);
  // A whole number is a ratio over 1, not cents: 5 means 5/1, about 2786.31 cents.
  EXPECT_NEAR(Cents(5.0), scale.cents[3], 1e-9);
  EXPECT_NEAR(1200.0, scale.cents[4], 1e-9);
  EXPECT_EQ(3, scale.countLine);
  // Lone CRs end lines too, and the description may be empty.
  ASSERT_TRUE(ReadScale("!\r\r1\r2/1", "t.scl", scale, failure)) << ScalaMessage(failure);
  EXPECT_EQ("", scale.description);
  // The scale object is used a second time. ReadScale resets it before reading, so cents[0] is the
  // new 2/1 and not the 100.0 of the first text.
  EXPECT_NEAR(1200.0, scale.cents[0], 1e-9);
}

TEST(ScalaScale, RefusedWithTheLine) {
  const std::string head = "desc\n3\n";
  const struct {
    std::string text, message;
  } cases[] = {
      {"", "Scala-Datei t.scl, Zeile 1: Dateiende, es fehlt: Beschreibung"},
      {"! only a comment\n", "Scala-Datei t.scl, Zeile 2: Dateiende, es fehlt: Beschreibung"},
      {"desc\n", "Scala-Datei t.scl, Zeile 2: Dateiende, es fehlt: Anzahl der T\xF6ne"},
      {"desc\n\n", "Scala-Datei t.scl, Zeile 2: Leerzeile, wo ein Wert stehen muss"},
      {"desc\nthree\n", "Scala-Datei t.scl, Zeile 2: Ganze Zahl ab 0 erwartet"},
      {"desc\n-3\n", "Scala-Datei t.scl, Zeile 2: Ganze Zahl ab 0 erwartet"},
      {"desc\n0\n", "Scala-Datei t.scl, Zeile 2: Tonleiter ohne T\xF6ne"},
      {"desc\n73\n",
       "Scala-Datei t.scl, Zeile 2: 73 Pl\xE4tze, ein Tonsystem hat h\xF6"
       "chstens 72"},
      {head + "100.0\n-3/2\n2/1\n",
       "Scala-Datei t.scl, Zeile 4: Tonh\xF6he erwartet (Cent mit Punkt, Verh\xE4ltnis n/d oder "
       "ganze Zahl)"},
      {head + "100.0\n3/\n2/1\n",
       "Scala-Datei t.scl, Zeile 4: Tonh\xF6he erwartet (Cent mit Punkt, Verh\xE4ltnis n/d oder "
       "ganze Zahl)"},
      {head + "1.2e3\n",
       "Scala-Datei t.scl, Zeile 3: Tonh\xF6he erwartet (Cent mit Punkt, Verh\xE4ltnis n/d oder "
       "ganze Zahl)"},
      {head + "100.0\n3/0\n2/1\n",
       "Scala-Datei t.scl, Zeile 4: Unzul\xE4ssiges Verh\xE4ltnis (0 oder Nenner 0)"},
      {head + "0\n", "Scala-Datei t.scl, Zeile 3: Unzul\xE4ssiges Verh\xE4ltnis (0 oder Nenner 0)"},
      {head + "100.0\n! c\n200.0\n",
       "Scala-Datei t.scl, Zeile 2: 3 Werte angek\xFCndigt, nur 2 gefunden"},
      {head + "1\n2\n3\n4\n", "Scala-Datei t.scl, Zeile 6: Text nach dem letzten Wert"},
      {head + "1\n2\n3\n\n\n", "Scala-Datei t.scl, Zeile 6: Text nach dem letzten Wert"},
      // Comments and one empty last line after the values are fine.
      {head + "1\n2\n3\n! end\n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, ScaleError(c.text)) << c.text;
}

TEST(KeyboardMapping, FieldsAndEntries) {
  KeyboardMapping mapping;
  ScalaFailure failure;
  // After the comment come the seven header values and then three entries. Both "x" and "X" mark a
  // key without tone.
  ASSERT_TRUE(
      ReadMapping("! size\n3 keys\n0\n127\n59\n69\n442\n7\n0\nx\nX\n", "t.kbm", mapping, failure))
      << ScalaMessage(failure);
  EXPECT_EQ(3, mapping.size);
  EXPECT_EQ(59, mapping.middleNote);
  EXPECT_EQ(69, mapping.referenceNote);
  EXPECT_DOUBLE_EQ(442.0, mapping.referenceFrequency);
  EXPECT_EQ(7, mapping.octaveDegree);
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
  // kUnmapped is the smallest int, a number the reader refuses as a degree, so a written degree
  // cannot be mistaken for it.
  EXPECT_EQ((std::vector<int>{0, KeyboardMapping::kUnmapped, KeyboardMapping::kUnmapped}),
            mapping.degrees);
  // The size line is kept because later failures, including those of TuneScale, point to it.
  EXPECT_EQ(2, mapping.sizeLine);
}

TEST(KeyboardMapping, RefusedWithTheLine) {
  const std::string head = "2\n0\n127\n60\n69\n440.0\n12\n";
  const struct {
    std::string text, message;
  } cases[] = {
      {"73\n",
       "Scala-Datei t.kbm, Zeile 1: 73 Pl\xE4tze, ein Tonsystem hat h\xF6"
       "chstens 72"},
      {"2\n0\n128\n",
       "Scala-Datei t.kbm, Zeile 3: MIDI-Taste 128 au\xDF"
       "erhalb von 0 bis 127"},
      {"2\n0\n127\n60\n69\n-440\n",
       "Scala-Datei t.kbm, Zeile 6: Frequenz in Hz erwartet (Zahl gr\xF6\xDF"
       "er 0)"},
      {"2\n0\n127\n60\n69\nA440\n",
       "Scala-Datei t.kbm, Zeile 6: Frequenz in Hz erwartet (Zahl gr\xF6\xDF"
       "er 0)"},
      {"2\n0\n127\n60\n69\n440\n",
       "Scala-Datei t.kbm, Zeile 7: Dateiende, es fehlt: Grad der formalen Oktave"},
      {head + "0\ny\n", "Scala-Datei t.kbm, Zeile 9: Tonstufe oder x erwartet"},
      {head + "0\n", "Scala-Datei t.kbm, Zeile 1: 2 Werte angek\xFCndigt, nur 1 gefunden"},
      {head + "0\n1\n2\n", "Scala-Datei t.kbm, Zeile 10: Text nach dem letzten Wert"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, MappingError(c.text)) << c.text;
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot be used in a
// function that returns one. After a refused text the test runs on with whatever was read so far.
ScalaScale Scale(const std::string& text) {
  ScalaScale scale;
  ScalaFailure failure;
  EXPECT_TRUE(ReadScale(text, "t.scl", scale, failure)) << ScalaMessage(failure);
  return scale;
}

// As Scale does, this reports a refused text but still returns the mapping.
KeyboardMapping Mapping(const std::string& text) {
  KeyboardMapping mapping;
  ScalaFailure failure;
  EXPECT_TRUE(ReadMapping(text, "t.kbm", mapping, failure)) << ScalaMessage(failure);
  return mapping;
}

// The last pitch is written as a ratio but comes to 1200 cents, so degree d lies at 100 * d cents,
// beyond the first octave too.
const std::string kTwelve =
    "12-tone equal\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n"
    "1100.0\n2/1\n";

TEST(ScalaTuning, DefaultMappingPutsDegreeZeroOnC) {
  ScalaTuning tuning;
  ScalaFailure failure;
  ASSERT_TRUE(TuneScale(Scale("fifths\n2\n3/2\n2/1\n"), DefaultMapping(), tuning, failure));
  EXPECT_EQ(60, tuning.anchor);
  EXPECT_EQ(2, tuning.width);
  EXPECT_NEAR(1200.0, tuning.periodCents, 1e-9);
  // Degree 0 on c0 at its tempered pitch, 440 Hz nine semitones lower.
  EXPECT_EQ(440.0 * std::exp2(-9.0 / 12.0), tuning.frequency[0]);
  EXPECT_EQ(kTemperedC0, tuning.frequency[0]);
  EXPECT_NEAR(kTemperedC0 * 1.5, tuning.frequency[1], 1e-9);
}

// The range of the pitch scale, as the driver gives it from the compiler's
// tests: 128 semitones either side of key 0 (a at 440 Hz on key 69).
bool FitsHz(double hz) {
  double key = 69 + 12 * std::log2(hz / 440.0);
  return hz > 0 && key > -128 && key < 128;
}
bool FitsRatio(double ratio) { return ratio > 0 && std::fabs(12 * std::log2(ratio)) < 128; }
ScalaPitchRange Range() {
  ScalaPitchRange range;
  range.frequencyFits = FitsHz;
  range.ratioFits = FitsRatio;
  range.lowestHz = 440.0 * std::exp2((-128 - 69) / 12.0);
  range.highestHz = 440.0 * std::exp2((128 - 69) / 12.0);
  range.widestPeriodCents = 12800;
  return range;
}

// What a tone system cannot hold is refused with the file and line at
// fault and the rule, in both languages: a period not above 0 or too wide
// (the scale's own, or the mapping's formal octave), a reference frequency
// and a degree's pitch beyond the pitch scale (the mapping's entry, or the
// scale's pitch when every key plays the next degree).
TEST(ScalaTuning, RefusalsNameFileLineAndRule) {
  const std::string map12 = "12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
  const struct {
    std::string scale, mapping, german, english;
  } cases[] = {
      {"period 0\n1\n0.0\n", "",
       "Scala-Datei t.scl, Zeile 3: Periode 0 Cent; ein Tonsystem braucht eine Periode \xFC"
       "ber 0 und h\xF6"
       "chstens 12800 Cent",
       "Scala file t.scl, line 3: A period of 0 cents; a tone system needs a period above 0 and "
       "at most 12800 cents"},
      {"below\n2\n100.0\n-1200.0\n", "",
       "Scala-Datei t.scl, Zeile 4: Periode -1200 Cent; ein Tonsystem braucht eine Periode \xFC"
       "ber 0 und h\xF6"
       "chstens 12800 Cent",
       "Scala file t.scl, line 4: A period of -1200 cents; a tone system needs a period above 0 "
       "and at most 12800 cents"},
      {"wide\n1\n13000.0\n", "",
       "Scala-Datei t.scl, Zeile 3: Periode 13000 Cent; ein Tonsystem braucht eine Periode \xFC"
       "ber 0 und h\xF6"
       "chstens 12800 Cent",
       "Scala file t.scl, line 3: A period of 13000 cents; a tone system needs a period above 0 "
       "and at most 12800 cents"},
      // Degree 12 of 31 equal steps repeats after 31 rounds: 12 octaves.
      {"31\n31\n" +
           [] {
             std::string steps;
             for (int i = 1; i <= 31; ++i) steps += std::to_string(i * 1200.0 / 31) + "\n";
             return steps;
           }(),
       "2\n0\n127\n60\n60\n250.0\n12\n0\n7\n",
       "Scala-Datei t.kbm, Zeile 7: Periode 14400 Cent (Stufe 12 der formalen Oktave in 31 Runden "
       "der Zuordnung); ein Tonsystem braucht eine Periode \xFC"
       "ber 0 und h\xF6"
       "chstens 12800 Cent",
       "Scala file t.kbm, line 7: A period of 14400 cents (degree 12 of the formal octave over 31 "
       "rounds of the mapping); a tone system needs a period above 0 and at most 12800 cents"},
      {kTwelve, "0\n0\n127\n60\n69\n1" + std::string(300, '0') + ".0\n0\n",
       "Scala-Datei t.kbm, Zeile 6: Bezugsfrequenz 1e+300 Hz au\xDF"
       "erhalb dessen, was ein Tonsystem h\xE4lt (0.00502972 bis 13289.8 Hz)",
       "Scala file t.kbm, line 6: A reference frequency of 1e+300 Hz, outside what a tone system "
       "holds (0.00502972 to 13289.8 Hz)"},
      {kTwelve, map12 + "1000\n",
       "Scala-Datei t.kbm, Zeile 19: Tonstufe 1000 kl\xE4nge mit 3.18796e+27 Hz, au\xDF"
       "erhalb dessen, was ein Tonsystem h\xE4lt (0.00502972 bis 13289.8 Hz)",
       "Scala file t.kbm, line 19: The degree 1000 would sound at 3.18796e+27 Hz, outside what a "
       "tone system holds (0.00502972 to 13289.8 Hz)"},
      // Not a key without tone: a degree that sounds at no frequency.
      {kTwelve, "12\n0\n127\n60\n69\n440.0\n12\n-2147483647\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
       "Scala-Datei t.kbm, Zeile 8: Tonstufe -2147483647 kl\xE4nge mit 0 Hz, au\xDF"
       "erhalb dessen, was ein Tonsystem h\xE4lt (0.00502972 bis 13289.8 Hz)",
       "Scala file t.kbm, line 8: The degree -2147483647 would sound at 0 Hz, outside what a tone "
       "system holds (0.00502972 to 13289.8 Hz)"},
      // Without a mapping, the scale's pitch: 2^62/3 and 2^200/3 alike.
      {"2^62/3\n2\n4611686018427387904/3\n2/1\n", "",
       "Scala-Datei t.scl, Zeile 3: Tonstufe 1 kl\xE4nge mit 4.02178e+20 Hz, au\xDF"
       "erhalb dessen, was ein Tonsystem h\xE4lt (0.00502972 bis 13289.8 Hz)",
       "Scala file t.scl, line 3: The degree 1 would sound at 4.02178e+20 Hz, outside what a tone "
       "system holds (0.00502972 to 13289.8 Hz)"},
      {"2^200/3\n2\n1606938044258990275541962092341162602522202993782792835301376/3\n2/1\n", "",
       "Scala-Datei t.scl, Zeile 3: Tonstufe 1 kl\xE4nge mit 1.40139e+62 Hz, au\xDF"
       "erhalb dessen, was ein Tonsystem h\xE4lt (0.00502972 bis 13289.8 Hz)",
       "Scala file t.scl, line 3: The degree 1 would sound at 1.40139e+62 Hz, outside what a tone "
       "system holds (0.00502972 to 13289.8 Hz)"},
  };
  const ScalaPitchRange range = Range();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale + "|" + c.mapping);
    ScalaScale scale = Scale(c.scale);
    KeyboardMapping mapping = c.mapping.empty() ? DefaultMapping() : Mapping(c.mapping);
    ScalaTuning tuning;
    ScalaFailure failure;
    EXPECT_FALSE(TuneScale(scale, mapping, tuning, failure, &range));
    EXPECT_EQ(c.german, ScalaMessage(failure, false));
    EXPECT_EQ(c.english, ScalaMessage(failure, true));
  }
  // A period not above 0 is refused with or without a range.
  ScalaTuning tuning;
  ScalaFailure failure;
  EXPECT_FALSE(TuneScale(Scale("p\n1\n0.0\n"), DefaultMapping(), tuning, failure));
  EXPECT_EQ(ScalaError::PeriodOutOfRange, failure.error);
}

// Pitches a double cannot hold: digits of a ratio beyond 64 bits are still
// a ratio (2^200/3 is about 238,098 cents), cents too small for a double
// are 0, too large ones infinite (and then beyond every range).
TEST(ScalaScale, PitchesBeyondADouble) {
  ScalaScale scale =
      Scale("d\n3\n1606938044258990275541962092341162602522202993782792835301376/3\n0." +
            std::string(400, '0') + "1\n1" + std::string(400, '0') + ".0\n");
  ASSERT_EQ(3u, scale.cents.size());
  EXPECT_NEAR(1200.0 * (200 - std::log2(3.0)), scale.cents[0], 1e-6);
  EXPECT_EQ(0.0, scale.cents[1]);
  EXPECT_TRUE(std::isinf(scale.cents[2]));
  EXPECT_EQ((std::vector<int>{3, 4, 5}), scale.pitchLines);
  // 10^400 / 10^399 is 10, however many digits.
  scale = Scale("d\n1\n1" + std::string(400, '0') + "/1" + std::string(399, '0') + "\n");
  EXPECT_NEAR(1200.0 * std::log2(10.0), scale.cents[0], 1e-6);
}

TEST(ScalaTuning, MappingAnchorsReferenceAndUnmappedKeys) {
  ScalaTuning tuning;
  ScalaFailure failure;
  // White keys from b (59), a at 440 Hz on a key mapped to "x": it lies
  // halfway between its neighbours, degrees 9 and 11, so b is 440 Hz ten
  // semitones down.
  ASSERT_TRUE(TuneScale(
      Scale(kTwelve), Mapping("12\n0\n127\n59\n69\n440\n12\n0\nx\n2\nx\n4\n5\nx\n7\nx\n9\nx\n11\n"),
      tuning, failure));
  EXPECT_EQ(59, tuning.anchor);
  EXPECT_EQ(12, tuning.width);
  // Key 69 is place 10 of the round from 59. Its neighbours 68 and 70 lie at 900 and 1100 cents,
  // so it counts as 1000, and degree 0 lies 1000 cents below 440 Hz.
  EXPECT_NEAR(440.0 * std::exp2(-10.0 / 12), tuning.frequency[0], 1e-9);
  // Exact comparison is right here, as an unmapped place is assigned 0.0 and not computed.
  EXPECT_EQ(0.0, tuning.frequency[1]);
  EXPECT_NEAR(440.0 * std::exp2(1.0 / 12), tuning.frequency[11], 1e-9);

  // Two keys a round, a fifth apart, the octave the formal octave.
  ASSERT_TRUE(
      TuneScale(Scale(kTwelve), Mapping("2\n0\n127\n60\n60\n250.0\n12\n0\n7\n"), tuning, failure));
  // The formal octave of 12 is a whole period of the scale, so one round is enough and the width
  // stays at the map size.
  EXPECT_EQ(2, tuning.width);
  EXPECT_NEAR(1200.0, tuning.periodCents, 1e-9);
  EXPECT_NEAR(250.0 * std::exp2(7.0 / 12), tuning.frequency[1], 1e-9);

  // A formal octave of 16 degrees of a 12-note scale: the pitches of one
  // round repeat only after three rounds (48 keys, four octaves).
  std::string sixteen = "16\n0\n127\n60\n60\n261.6256\n16\n";
  for (int i = 0; i < 16; ++i) sixteen += std::to_string(i) + "\n";
  ASSERT_TRUE(TuneScale(Scale(kTwelve), Mapping(sixteen), tuning, failure));
  // 16 mod 12 is 4, and the greatest common divisor of 4 and 12 is 4, so 12 / 4 = 3 rounds are
  // needed. They take 3 * 16 = 48 places and rise 48 degrees, four periods of 1200 cents.
  EXPECT_EQ(48, tuning.width);
  EXPECT_NEAR(4800.0, tuning.periodCents, 1e-9);
  // Place 16 opens the second round: entry 0 raised by 16 degrees, which is one period and 400
  // cents.
  EXPECT_NEAR(261.6256 * std::exp2(16.0 / 12), tuning.frequency[16], 1e-9);

  // Seven degrees a round of a 12-note scale would need 144 places.
  EXPECT_FALSE(TuneScale(
      Scale(kTwelve), Mapping("12\n0\n127\n59\n69\n442\n7\n0\n1\nx\n2\nx\n3\n4\nx\n5\nx\n6\nx\n"),
      tuning, failure));
  // 7 and 12 have no common divisor above 1, so twelve rounds of 12 keys are needed. The mapping
  // was read under a name, so the failure gives its file and size line, not those of the scale.
  EXPECT_EQ(
      "Scala-Datei t.kbm, Zeile 1: 144 Pl\xE4tze, ein Tonsystem hat h\xF6"
      "chstens 72",
      ScalaMessage(failure));

  // The reference key has no tone, so TuneScale looks for a mapped key below it, but for no more
  // than one width of keys. That bound matters: the loops that then look for the nearest
  // neighbours have no limit and end only if some key is mapped.
  EXPECT_FALSE(
      TuneScale(Scale(kTwelve), Mapping("2\n0\n127\n60\n60\n250.0\n12\nx\nx\n"), tuning, failure));
  EXPECT_EQ("Scala-Datei t.kbm, Zeile 1: Keine Taste hat einen Ton (alle x)",
            ScalaMessage(failure));
}

// Every good scale of the corpus reads and tunes with the default mapping,
// and every good mapping with a scale that fits it.
// The @ABL REFERENCE_PITCH of an .ascl: read where the name ends in
// .ascl, wherever the comment stands, and its note put on its key.
TEST(AsclScale, ReferencePitch) {
  const std::string twelve = "! t.ascl\n!\n12 tones\n" + kTwelve.substr(kTwelve.find('\n') + 1);
  const struct {
    std::string file, text;
    bool given;
    int octave, index, line;
    double frequency;
  } cases[] = {
      {"t.ascl", twelve + "!\n! @ABL REFERENCE_PITCH 4 9 440.0\n! @ABL NOTE_NAMES C D\n", true, 4,
       9, 18, 440.0},
      {"T.ASCL", "!@ABL\tREFERENCE_PITCH  3 0 2.616e2 \n" + twelve, true, 3, 0, 1, 261.6},
      // A disabled directive, another directive, and a .scl: comments.
      {"t.ascl", twelve + "!! @ABL REFERENCE_PITCH 4 9 440.0\n! @ABL REFERENCE_PITCHES 1 2 3\n",
       false, 0, 0, 0, 0},
      {"t.scl", twelve + "! @ABL REFERENCE_PITCH 4 9 440.0\n", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ScalaScale scale;
    ScalaFailure failure;
    ASSERT_TRUE(ReadScale(c.text, c.file, scale, failure)) << ScalaMessage(failure);
    EXPECT_EQ(c.given, scale.reference.given) << c.text;
    if (!c.given) continue;
    EXPECT_EQ(c.octave, scale.reference.octave);
    EXPECT_EQ(c.index, scale.reference.index);
    EXPECT_EQ(c.line, scale.reference.line);
    EXPECT_DOUBLE_EQ(c.frequency, scale.reference.frequency);
  }

  // Octave 4, note 9 of twelve is key 81 (octave 3 begins on key 60).
  ScalaScale scale;
  ScalaFailure failure;
  ASSERT_TRUE(ReadScale(cases[0].text, "t.ascl", scale, failure));
  KeyboardMapping mapping = DefaultMappingFor(scale);
  EXPECT_EQ(81, mapping.referenceNote);
  ScalaTuning tuning;
  ASSERT_TRUE(TuneScale(scale, mapping, tuning, failure));
  EXPECT_EQ(60, tuning.anchor);
  EXPECT_NEAR(440.0 * std::exp2(-21.0 / 12), tuning.frequency[0], 1e-9);
  EXPECT_EQ(60, DefaultMappingFor(Scale(kTwelve)).referenceNote);
}

TEST(AsclScale, ReferencePitchRefusedWithTheLine) {
  const std::string head = "desc\n2\n100.0\n2/1\n";
  const std::string bad =
      "Zeile 5: @ABL REFERENCE_PITCH erwartet Oktave (-2 bis 8), Tonstufe (ab 0, unter der Zahl "
      "der T\xF6ne) und Frequenz in Hz (gr\xF6\xDF"
      "er 0)";
  const struct {
    std::string directive, message;
  } cases[] = {
      {"! @ABL REFERENCE_PITCH 9 0 440", bad},
      {"! @ABL REFERENCE_PITCH -3 0 440", bad},
      {"! @ABL REFERENCE_PITCH 3 2 440", bad},
      {"! @ABL REFERENCE_PITCH 3 -1 440", bad},
      {"! @ABL REFERENCE_PITCH 3 0 0", bad},
      {"! @ABL REFERENCE_PITCH 3 0 inf", bad},
      {"! @ABL REFERENCE_PITCH 3 0", bad},
      {"! @ABL REFERENCE_PITCH 3 0 440 x", bad},
      {"! @ABL REFERENCE_PITCH", bad},
      {"! @ABL REFERENCE_PITCH 3.0 0 440", bad},
      {"! @ABL REFERENCE_PITCH -2 1 1e3", ""},
      {"! @ABL REFERENCE_PITCH 8 0 440", ""},
      {"! @ABL REFERENCE_PITCH 3 0 440\n! @ABL REFERENCE_PITCH 4 0 880",
       "Zeile 6: Zweites @ABL REFERENCE_PITCH (das erste in Zeile 5)"},
  };
  for (const auto& c : cases) {
    ScalaScale scale;
    ScalaFailure failure;
    bool read = ReadScale(head + c.directive + "\n", "t.ascl", scale, failure);
    EXPECT_EQ(c.message.empty(), read) << c.directive;
    if (!read) {
      EXPECT_EQ("Scala-Datei t.ascl, " + c.message, ScalaMessage(failure)) << c.directive;
    }
  }
  ScalaFailure failure;
  failure.error = ScalaError::ReferencePitchTwice;
  failure.file = "t.ascl";
  failure.line = 6;
  failure.number = 5;
  EXPECT_EQ("Scala file t.ascl, line 6: A second @ABL REFERENCE_PITCH (the first is on line 5)",
            ScalaMessage(failure, true));
  EXPECT_TRUE(IsAsclFileName("x/y.AScl"));
  EXPECT_FALSE(IsAsclFileName("y.scl"));
}

TEST(ScalaNumbers, SharedWithTheOtherFormats) {
  long long whole = 0;
  EXPECT_TRUE(ParseWholeNumber("-12", whole));
  EXPECT_EQ(-12, whole);
  EXPECT_FALSE(ParseWholeNumber("+12", whole));
  EXPECT_FALSE(ParseWholeNumber("12 ", whole));
  EXPECT_FALSE(ParseWholeNumber("99999999999999999999", whole));
  double value = 0;
  EXPECT_TRUE(ParseDecimalNumber("+1.5", value));
  EXPECT_EQ(1.5, value);
  EXPECT_FALSE(ParseDecimalNumber("1e3", value));
  EXPECT_TRUE(ParseDecimalNumber("1e3", value, true));
  EXPECT_EQ(1000.0, value);
  EXPECT_TRUE(ParseDecimalNumber("-.5E-1", value, true));
  EXPECT_EQ(-0.05, value);
  for (const char* word : {"inf", "nan", "1e400", "", "0x10", "1.5x", "+-.5", "+", "--1"}) {
    EXPECT_FALSE(ParseDecimalNumber(word, value, true)) << word;
    EXPECT_FALSE(ParseDecimalNumber(word, value)) << word;
  }
}

// Every good scale of the corpus reads and tunes with the default mapping,
// and every good mapping with a scale that fits it.
TEST(ScalaCorpus, GoodFilesReadAndTune) {
  const char* scales[] = {
      "12-ET-P5.scl",
      "12-intune-dosle.scl",
      "12-intune-nodesc.scl",
      "12-intune.scl",
      "12-shuffled.scl",
      "31edo.scl",
      "31edo_dos_lineends.scl",
      "6-exact.scl",
      "ED3-17.scl",
      "ED4-17.scl",
      "carlos-alpha.scl",
      "kbm-fix-012023_ed4-4.scl",
      "kbm-fix-012023_exact4.scl",
      "kbm-wrapping-7822_31edo2.scl",
      "marvel12.scl",
      "zeus22.scl",
      "own/diatonic7.scl",
  };
  for (const char* name : scales) {
    ScalaScale scale;
    ScalaTuning tuning;
    ScalaFailure failure;
    ASSERT_TRUE(ReadScaleFile(kCorpus + "/" + name, scale, failure)) << ScalaMessage(failure);
    ASSERT_TRUE(TuneScale(scale, DefaultMapping(), tuning, failure)) << ScalaMessage(failure);
    // The default mapping has size 0, so the width must equal the number of notes.
    EXPECT_EQ(static_cast<int>(scale.cents.size()), tuning.width) << name;
  }
  // The width is the expected number of places: the map size times the rounds needed until the
  // pitches repeat, or the number of notes for a map of size 0.
  const struct {
    const char *mapping, *scale;
    int width;
  } mappings[] = {
      {"128.kbm", "12-intune.scl", 12},
      {"31-edo.kbm", "31edo.scl", 31},
      {"31edo_meantone.kbm", "31edo.scl", 12},
      {"empty-note61.kbm", "12-intune.scl", 12},
      {"empty-note69-dosle.kbm", "12-intune.scl", 12},
      {"empty-note69.kbm", "12-intune.scl", 12},
      {"kbm-fix-012023_eightnote-c-100.kbm", "kbm-fix-012023_exact4.scl", 8},
      {"kbm-fix-012023_empty-c-100.kbm", "kbm-fix-012023_exact4.scl", 4},
      {"kbm-fix-012023_fournote-c-100.kbm", "kbm-fix-012023_ed4-4.scl", 4},
      {"kbm-fix-012023_sixnote-c-100.kbm", "kbm-fix-012023_exact4.scl", 6},
      {"kbm-fix-012023_threenote-c-100-from-1.kbm", "kbm-fix-012023_exact4.scl", 3},
      {"kbm-fix-012023_threenote-c-100.kbm", "kbm-fix-012023_exact4.scl", 3},
      {"kbm-fix-012023_twelve-c-100.kbm", "kbm-fix-012023_exact4.scl", 12},
      {"kbm-wrapping-7822_31edo2-subset-57.kbm", "kbm-wrapping-7822_31edo2.scl", 12},
      {"kbm-wrapping-7822_31edo2-subset.kbm", "kbm-wrapping-7822_31edo2.scl", 12},
      {"liwung-tbn.kbm", "kbm-fix-012023_exact4.scl", 20},
      {"mapping-a440-constant.kbm", "12-intune.scl", 12},
      {"mapping-a442-7-to-12.kbm", "own/diatonic7.scl", 12},
      {"mapping-allkeys-from-59-a440.kbm", "12-intune.scl", 12},
      {"mapping-n60-250.kbm", "12-intune.scl", 12},
      {"mapping-n60-fifths.kbm", "12-intune.scl", 2},
      {"mapping-note53-to-430-408.kbm", "12-intune.scl", 12},
      {"mapping-note54-to-259-6.kbm", "12-intune.scl", 12},
      {"mapping-whitekeys-a440.kbm", "own/diatonic7.scl", 12},
      {"mapping-whitekeys-c261.kbm", "12-intune.scl", 12},
      {"mapping-whitekeys-from-48-a440.kbm", "own/diatonic7.scl", 12},
      {"mapping-whitekeys-from-59-a440.kbm", "12-intune.scl", 12},
      {"mapping-whitekeysalt-from-59-a440.kbm", "12-intune.scl", 12},
      {"maqamat.kbm", "12-intune.scl", 48},
      {"piano.kbm", "12-intune.scl", 12},
      {"rast.kbm", "12-intune.scl", 12},
      {"shuffle-a440-constant.kbm", "12-intune.scl", 12},
  };
  for (const auto& m : mappings) {
    ScalaScale scale;
    KeyboardMapping mapping;
    ScalaTuning tuning;
    ScalaFailure failure;
    ASSERT_TRUE(ReadScaleFile(kCorpus + "/" + m.scale, scale, failure)) << ScalaMessage(failure);
    ASSERT_TRUE(ReadMappingFile(kCorpus + "/" + m.mapping, mapping, failure))
        << ScalaMessage(failure);
    ASSERT_TRUE(TuneScale(scale, mapping, tuning, failure)) << ScalaMessage(failure);
    EXPECT_EQ(m.width, tuning.width) << m.mapping;
    // The reference key sounds at the reference frequency wherever it lies.
    int d = mapping.referenceNote - tuning.anchor;
    // Rounds down also for a reference key below the anchor. With d = -9 and width 12 this gives
    // -((9 + 11) / 12) = -1, and the place is -9 + 12 = 3. Plain division would give 0 and a
    // negative index.
    int rounds = d >= 0 ? d / tuning.width : -((-d + tuning.width - 1) / tuning.width);
    double hz = tuning.frequency[static_cast<std::size_t>(d - rounds * tuning.width)];
    // A reference key mapped to "x" has frequency 0 in the table. Its pitch is only interpolated
    // to set the others, so there is nothing to compare here.
    if (hz > 0) {
      // The table covers the round that starts at the anchor, so the frequency is moved by the
      // rounds between the two, downwards when rounds is negative.
      EXPECT_NEAR(mapping.referenceFrequency, hz * std::exp2(rounds * tuning.periodCents / 1200.0),
                  1e-6)
          << m.mapping;
    }
  }
}

TEST(ScalaCorpus, BadFilesRefusedWithTheirLine) {
  // Each message begins after the file name, because the path depends on the corpus directory and
  // is put in front in the loop.
  const struct {
    const char *name, *message;
  } cases[] = {
      {"bad/badnote.scl",
       ", Zeile 12: Tonh\xF6he erwartet (Cent mit Punkt, Verh\xE4ltnis n/d oder ganze Zahl)"},
      {"bad/blanknote.scl", ", Zeile 12: Leerzeile, wo ein Wert stehen muss"},
      {"bad/extraline.scl", ", Zeile 23: Text nach dem letzten Wert"},
      {"bad/missingnote.scl", ", Zeile 4: 17 Werte angek\xFCndigt, nur 16 gefunden"},
      {"bad/blank-line.kbm", ", Zeile 27: Leerzeile, wo ein Wert stehen muss"},
      {"bad/empty-bad.kbm", ", Zeile 16: Dateiende, es fehlt: Grad der formalen Oktave"},
      {"bad/empty-extra.kbm", ", Zeile 18: Text nach dem letzten Wert"},
      {"bad/extraline-long.kbm", ", Zeile 34: Text nach dem letzten Wert"},
      {"bad/garbage-key.kbm", ", Zeile 26: Tonstufe oder x erwartet"},
      {"bad/missing-note.kbm", ", Zeile 4: 12 Werte angek\xFCndigt, nur 11 gefunden"},
  };
  for (const auto& c : cases) {
    std::string file = kCorpus + "/" + c.name;
    ScalaFailure failure;
    bool read;
    // The extension picks the reader. Both branches set read, which has no value before.
    if (IsScaleFileName(file)) {
      ScalaScale scale;
      read = ReadScaleFile(file, scale, failure);
    } else {
      KeyboardMapping mapping;
      read = ReadMappingFile(file, mapping, failure);
    }
    EXPECT_FALSE(read) << c.name;
    // The readers record the name exactly as passed, so the full path appears in the message.
    EXPECT_EQ("Scala-Datei " + file + c.message, ScalaMessage(failure));
  }
}

TEST(ScalaFiles, NamesAndMissingFile) {
  // The directory has a dot of its own. Here the last dot follows the slash and its extension is
  // replaced; in the next case the last dot belongs to the directory, so ".kbm" is appended
  // instead.
  EXPECT_EQ("dir.v2/meantone.kbm", MappingBeside("dir.v2/meantone.scl"));
  EXPECT_EQ("dir.v2/meantone.kbm", MappingBeside("dir.v2/meantone"));
  EXPECT_TRUE(IsScaleFileName("A.SCL"));
  EXPECT_FALSE(IsScaleFileName("a.klg"));
  ScalaScale scale;
  ScalaFailure failure;
  // Neither opening nor stat succeeds for this path, which gives CannotOpen and not NotAFile. That
  // message has no line number.
  EXPECT_FALSE(ReadScaleFile("no/such.scl", scale, failure));
  EXPECT_EQ(
      "Kann Datei nicht \xF6"
      "ffnen: no/such.scl",
      ScalaMessage(failure));
}

// Only regular files are read, and only up to a zero byte: a FIFO does not
// make the reader wait, a device of endless zeros is not read into memory.
TEST(ScalaFiles, OnlyRegularFilesUpToAZeroByte) {
  // The process id keeps test runs that go on at the same time out of each other's directory, as
  // mkdir fails on an existing one.
  const std::string dir = ::testing::TempDir() + "scala_files_" + std::to_string(getpid());
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  const std::string fifo = dir + "/fifo.scl", zeros = dir + "/zeros.kbm", nul = dir + "/nul.scl";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  ASSERT_EQ(0, symlink("/dev/zero", zeros.c_str()));
  {
    // The block closes the stream, so its bytes are written out before the reader opens the file.
    std::ofstream out(nul, std::ios::binary);
    // The length is given because a string built from the literal alone would end at its zero
    // byte. 15 characters reach up to "2/1" and leave out the last newline.
    out << std::string("desc\n2\n3/2\0\n2/1\n", 15);
  }
  const std::string notAFile = "Keine gew\xF6hnliche Datei (Ordner, FIFO, Ger\xE4t oder Socket): ";
  ScalaScale scale;
  KeyboardMapping mapping;
  ScalaFailure failure;
  // No process has the FIFO open for writing, so a plain blocking open would hang here.
  EXPECT_FALSE(ReadScaleFile(fifo, scale, failure));
  EXPECT_EQ(notAFile + fifo, ScalaMessage(failure));
  // A directory can be opened for reading, so it is the check of the file type after opening that
  // refuses it.
  EXPECT_FALSE(ReadScaleFile(dir, scale, failure));
  EXPECT_EQ(notAFile + dir, ScalaMessage(failure));
  // Opening follows the link, so the type checked is that of the device. It is refused before a
  // single byte is read.
  EXPECT_FALSE(ReadMappingFile(zeros, mapping, failure));
  EXPECT_EQ(notAFile + zeros, ScalaMessage(failure));
  EXPECT_FALSE(ReadScaleFile(nul, scale, failure));
  EXPECT_EQ("Scala-Datei " + nul + ", Zeile 3: Nullbyte in der Datei", ScalaMessage(failure));
  // Removes the link itself, not the device it points to. The directory must be empty before rmdir
  // can remove it.
  for (const std::string& f : {fifo, zeros, nul}) unlink(f.c_str());
  rmdir(dir.c_str());
}

// Files are read a block of 64 KB at a time and line by line: a line end
// split between two blocks (CR at the end of one, LF at the start of the
// next) is one line end, a zero byte is found in any block, and a zero byte
// after a fault still refuses the file as a zero byte, as when files were
// checked whole before they were read.
TEST(ScalaFiles, LinesAcrossBlocks) {
  const std::string dir = ::testing::TempDir() + "scala_blocks_" + std::to_string(getpid());
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  const std::string file = dir + "/t.scl";
  const std::size_t block = 65536;
  // A comment that fills the first block but its last byte, a CR there.
  const std::string comment = "!" + std::string(block - 2, 'c') + "\r";
  const struct {
    std::string text, message;  // message empty: the scale reads
  } cases[] = {
      {comment + "\ndesc\n1\n2/1\n", ""},
      {comment + "\ndesc\n1\n3/0\n",
       "Scala-Datei " + file + ", Zeile 4: Unzul\xE4ssiges Verh\xE4ltnis (0 oder Nenner 0)"},
      {comment + "\ndesc\n1\n2/1\n" + std::string(2 * block, '!') + "\n\nx\n",
       "Scala-Datei " + file + ", Zeile 6: Text nach dem letzten Wert"},
      {comment + "\ndesc\n1\n2/1\n" + std::string(2 * block, '!') + "\n\n", ""},
      // The zero byte two blocks on, after the fault on line 4.
      {comment + "\ndesc\n1\n3/0\n" + std::string(2 * block, 'x') + "\n\n" + std::string(1, '\0') +
           "\n",
       "Scala-Datei " + file + ", Zeile 7: Nullbyte in der Datei"},
      // A zero byte right after a CR at the end of the first block.
      {comment + std::string(1, '\0'), "Scala-Datei " + file + ", Zeile 2: Nullbyte in der Datei"},
  };
  for (const auto& c : cases) {
    {
      std::ofstream out(file, std::ios::binary);
      out << c.text;
    }
    ScalaScale scale;
    ScalaFailure failure;
    bool read = ReadScaleFile(file, scale, failure);
    EXPECT_EQ(c.message.empty(), read) << c.message;
    EXPECT_EQ(c.message, read ? "" : ScalaMessage(failure));
    if (read) {
      EXPECT_EQ("desc", scale.description);
      EXPECT_EQ(3, scale.countLine);
    }
    // The same text from memory reads alike (where it holds no zero byte).
    if (c.text.find('\0') == std::string::npos) {
      ScalaFailure fromText;
      EXPECT_EQ(read, ReadScale(c.text, file, scale, fromText));
      if (!read) {
        EXPECT_EQ(ScalaMessage(failure), ScalaMessage(fromText));
      }
    }
  }
  unlink(file.c_str());
  rmdir(dir.c_str());
}

// Every refusal has its text in both languages, naming the file once, as
// an argument or its place, so that the name is written as its bytes are.
TEST(Scala, MessagesInBothLanguages) {
  for (int e = 1; e < static_cast<int>(ScalaError::Count); ++e) {
    ScalaFailure failure;
    failure.error = static_cast<ScalaError>(e);
    failure.file = "n%s.scl";  // a "%" of the name is no placeholder
    failure.line = 4;
    failure.number = 80;
    failure.expected = 3;
    Message refusal = ScalaFailureMessage(failure);
    EXPECT_EQ(MessageTable::Scala, refusal.table);
    EXPECT_EQ(e, refusal.number);
    ASSERT_NE(nullptr, refusal.texts);
    EXPECT_NE('\0', refusal.texts->german[0]);
    EXPECT_NE('\0', refusal.texts->english[0]);
    for (bool english : {false, true}) {
      std::string message = ScalaMessage(failure, english);
      SCOPED_TRACE(message);
      EXPECT_NE(message.find("n%s.scl"), std::string::npos);
      EXPECT_EQ(message.find("n%s.scl"), message.rfind("n%s.scl"));
      bool named = failure.error == ScalaError::CannotOpen || failure.error == ScalaError::NotAFile;
      if (!named) {
        EXPECT_EQ(0u, message.find(english ? "Scala file n%s.scl, line 4: "
                                           : "Scala-Datei n%s.scl, Zeile 4: "));
      }
    }
  }
  ScalaFailure failure;
  failure.error = ScalaError::FewerValues;
  failure.file = "t.scl";
  failure.line = 2;
  failure.number = 12;
  failure.expected = 11;
  EXPECT_EQ("Scala file t.scl, line 2: 12 values announced, only 11 found",
            ScalaMessage(failure, true));
  failure.error = ScalaError::MissingLine;
  failure.number = 1;  // the count
  EXPECT_EQ("Scala file t.scl, line 2: The file ends; missing: the number of notes",
            ScalaMessage(failure, true));
}

}  // namespace
}  // namespace kvar
