// Tests of the AnaMark reader: the sections and their rules in small
// texts (completion of the notes left out, BaseFreq, which section wins),
// the hostile files it refuses with file and line, and the tone systems
// the keys make (the narrowest that repeats them, places without tone
// where Kvar's comment names keys without tone, and none for a tuning that
// does not repeat).
#include "tunings/anamark.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/table_generator.h"
#include "tunings/tuning_export.h"

namespace kvar {
namespace {

// A [Tuning] or [Exact Tuning] section of every key, cents(k) each.
template <typename Cents>
std::string Section(const std::string& header, Cents cents) {
  std::string text = header + "\n";
  for (int k = 0; k < 128; ++k) text += "note " + std::to_string(k) + " = " + cents(k) + "\n";
  return text;
}

std::string Refusal(const std::string& text) {
  TunKeys keys;
  TunFailure failure;
  if (ReadTun(text, "t.tun", keys, failure)) return "";
  return TunMessage(failure);
}

TunKeys Keys(const std::string& text) {
  TunKeys keys;
  TunFailure failure;
  EXPECT_TRUE(ReadTun(text, "t.tun", keys, failure)) << TunMessage(failure);
  return keys;
}

TEST(AnaMarkReader, SectionsAndTheNotesTheyLeaveOut) {
  // [Tuning]: whole cents above key 0; a note left out keeps 100 a note.
  TunKeys tuning = Keys("; a comment\r\n[Tuning]\r\nnote 0 = 0\r\nNOTE 69 = 6902\r\n");
  EXPECT_FALSE(tuning.exact);
  EXPECT_EQ(2, tuning.sectionLine);
  EXPECT_DOUBLE_EQ(6902.0, tuning.cents[69]);
  EXPECT_DOUBLE_EQ(7000.0, tuning.cents[70]);

  // [Exact Tuning] up to its highest note H repeats above it, each H notes
  // higher by the rise from note 0 to H (the format's own example: every e
  // 12.5 cents high).
  TunKeys exact = Keys("[Exact Tuning]\nnote 4 = 412.5 ; e\nnote 12 = 1200\n");
  EXPECT_TRUE(exact.exact);
  EXPECT_DOUBLE_EQ(100.0, exact.cents[1]);
  EXPECT_DOUBLE_EQ(412.5, exact.cents[4]);
  EXPECT_DOUBLE_EQ(1300.0, exact.cents[13]);
  EXPECT_DOUBLE_EQ(1612.5, exact.cents[16]);
  EXPECT_DOUBLE_EQ(12412.5, exact.cents[124]);

  // Seven keys to a fifth above BaseFreq an octave down; exponents are
  // numbers too.
  TunKeys fifth = Keys(
      "[Exact Tuning]\nBaseFreq = 4.0878994578218537\nnote 0 = 0\n"
      "note 7 = 0.70195e3\n");
  EXPECT_NEAR(-1200.0, fifth.cents[0], 1e-9);
  EXPECT_NEAR(-1200.0 + 701.95 + 100.0, fifth.cents[8], 1e-9);

  // With both sections, [Exact Tuning] is the tuning; the other sections
  // are passed over whatever they hold.
  TunKeys both = Keys(
      "[Scale Begin]\nFormat = \"AnaMark-TUN\"\nFormatVersion = 200\n"
      "[Info]\nName = \"x; y = z\"\n[Functional Tuning]\nnote 1 = \"#>-1 %1200\"\n" +
      Section("[Tuning]", [](int k) { return std::to_string(100 * k + 1); }) +
      "[ Exact Tuning ]\nnote 1 = 101.25\nnote 12 = 1200\n[Scale End]\n");
  EXPECT_TRUE(both.exact);
  EXPECT_DOUBLE_EQ(101.25, both.cents[1]);
  EXPECT_DOUBLE_EQ(0.0, both.cents[0]);
}

TEST(AnaMarkReader, HostileFilesAreRefusedWithTheLine) {
  const std::string exact = "[Exact Tuning]\n";
  std::string huge = "[Tuning]\n";
  while (huge.size() <= static_cast<std::size_t>(kTunMaxBytes)) huge += "; a long comment line\n";
  const struct {
    std::string text, message;
  } cases[] = {
      {std::string("[Tuning]\nnote 0 = 0\nnote 1 =\0 100\n", 30),
       "AnaMark-Datei t.tun, Zeile 3: Nullbyte in der Datei"},
      {huge,
       "AnaMark-Datei t.tun, Zeile 47664: Datei gr\xF6\xDF"
       "er als 1 MB; so gro\xDF ist keine "
       "Stimmung"},
      {exact + "note 128 = 12800\n",
       "AnaMark-Datei t.tun, Zeile 2: Taste 128 au\xDF"
       "erhalb von 0 bis 127"},
      {exact + "note -1 = 0\n",
       "AnaMark-Datei t.tun, Zeile 2: Taste -1 au\xDF"
       "erhalb von 0 bis 127"},
      {exact + "note 99999999999999999999 = 0\n",
       "AnaMark-Datei t.tun, Zeile 2: Taste 999999 au\xDF"
       "erhalb von 0 bis 127"},
      {exact + "note 5 = 500\n; again\nnote 5 = 501\n",
       "AnaMark-Datei t.tun, Zeile 4: Taste 5 zum zweiten Mal (zuerst in Zeile 2)"},
      {exact + "[Exact Tuning]\n",
       "AnaMark-Datei t.tun, Zeile 2: Abschnitt zum zweiten Mal (zuerst in Zeile 1)"},
      {"note 0 = 0\n[Tuning]\n",
       "AnaMark-Datei t.tun, Zeile 1: Weder [Abschnitt] noch Eintrag = Wert noch Kommentar (;)"},
      {exact + "note 0 0\n",
       "AnaMark-Datei t.tun, Zeile 2: Weder [Abschnitt] noch Eintrag = Wert noch Kommentar (;)"},
      {"[Tuning\n",
       "AnaMark-Datei t.tun, Zeile 1: Weder [Abschnitt] noch Eintrag = Wert noch Kommentar (;)"},
      {exact + "notes = 0\n",
       "AnaMark-Datei t.tun, Zeile 2: Unbekannter Eintrag (erwartet: note n = Cent, in [Exact "
       "Tuning] auch BaseFreq = Hz)"},
      {"[Tuning]\nBaseFreq = 440\n",
       "AnaMark-Datei t.tun, Zeile 2: Unbekannter Eintrag (erwartet: note n = Cent, in [Exact "
       "Tuning] auch BaseFreq = Hz)"},
      {"[Tuning]\nnote 1 = 100.5\n",
       "AnaMark-Datei t.tun, Zeile 2: Ganze Zahl von Cent erwartet ([Tuning] hat keine "
       "Nachkommastellen)"},
      {"[Tuning]\nnote 1 = 99999999999\n",
       "AnaMark-Datei t.tun, Zeile 2: Ganze Zahl von Cent erwartet ([Tuning] hat keine "
       "Nachkommastellen)"},
      {exact + "note 1 = inf\n", "AnaMark-Datei t.tun, Zeile 2: Cent erwartet (eine Zahl)"},
      {exact + "note 1 = nan\n", "AnaMark-Datei t.tun, Zeile 2: Cent erwartet (eine Zahl)"},
      {exact + "note 1 = 1e400\n", "AnaMark-Datei t.tun, Zeile 2: Cent erwartet (eine Zahl)"},
      {exact + "note 1 =\n", "AnaMark-Datei t.tun, Zeile 2: Cent erwartet (eine Zahl)"},
      {exact + "BaseFreq = 0\n",
       "AnaMark-Datei t.tun, Zeile 2: Frequenz in Hz erwartet (Zahl gr\xF6\xDF"
       "er 0)"},
      {exact + "BaseFreq = -8.2\n",
       "AnaMark-Datei t.tun, Zeile 2: Frequenz in Hz erwartet (Zahl gr\xF6\xDF"
       "er 0)"},
      {exact + "note 3 = 1.3e6\n",
       "AnaMark-Datei t.tun, Zeile 2: Tonh\xF6he mehr als 10000 Halbt\xF6ne von Taste 0 entfernt"},
      {exact + "BaseFreq = 1e-300\n",
       "AnaMark-Datei t.tun, Zeile 1: Tonh\xF6he mehr als 10000 Halbt\xF6ne von Taste 0 entfernt"},
      // Repeating above note 2 by 30000 cents, note 100 lies out of range:
      // the line of the highest note, which repeats it.
      {exact + "note 2 = 30000\n",
       "AnaMark-Datei t.tun, Zeile 2: Tonh\xF6he mehr als 10000 Halbt\xF6ne von Taste 0 entfernt"},
      {"", "AnaMark-Datei t.tun, Zeile 1: Weder [Tuning] noch [Exact Tuning] in der Datei"},
      {"[Info]\nName = \"x\"\n; end\n",
       "AnaMark-Datei t.tun, Zeile 3: Weder [Tuning] noch [Exact Tuning] in der Datei"},
      {"[Scale Begin]\n[Functional Tuning]\nnote 0 = \"\"\n",
       "AnaMark-Datei t.tun, Zeile 2: Nur [Functional Tuning], das Kvar nicht liest; es fehlt "
       "[Exact Tuning] oder [Tuning]"},
      // A bad [Tuning] is refused beside a good [Exact Tuning] too.
      {exact + "note 0 = 0\n[Tuning]\nnote 0 = 0.0\n",
       "AnaMark-Datei t.tun, Zeile 4: Ganze Zahl von Cent erwartet ([Tuning] hat keine "
       "Nachkommastellen)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, Refusal(c.text)) << c.text.substr(0, 200);
}

TEST(AnaMarkReader, EnglishMessagesAndFilesThatAreNone) {
  TunFailure failure;
  failure.error = TunError::NoteTwice;
  failure.file = "a b.tun";
  failure.line = 9;
  failure.number = 5;
  failure.expected = 2;
  EXPECT_EQ("AnaMark file a b.tun, line 9: The note 5 is given a second time (first on line 2)",
            TunMessage(failure, true));
  Message message = TunFailureMessage(failure);
  EXPECT_EQ(message.table, MessageTable::AnaMark);
  EXPECT_EQ(message.number, static_cast<int>(TunError::NoteTwice));
  EXPECT_EQ(message.file, "a b.tun");
  EXPECT_EQ(message.line, 9);

  TunKeys keys;
  EXPECT_FALSE(ReadTunFile("/dev/null", keys, failure));
  EXPECT_EQ("Keine gew\xF6hnliche Datei (Ordner, FIFO, Ger\xE4t oder Socket): /dev/null",
            TunMessage(failure));
  EXPECT_FALSE(ReadTunFile("/nonexistent/x.tun", keys, failure));
  EXPECT_EQ("Cannot open the file /nonexistent/x.tun", TunMessage(failure, true));

  // A file of zeros is refused at its first byte, without being read whole.
  char name[] = "/tmp/kvar_tun_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, 64L << 20));
  close(fd);
  EXPECT_FALSE(ReadTunFile(name, keys, failure));
  EXPECT_EQ(TunError::ZeroByte, failure.error);
  EXPECT_EQ(1, failure.line);
  unlink(name);
}

TEST(AnaMarkTuning, TheNarrowestToneSystemThatRepeatsTheKeys) {
  const double just[12] = {0,       111.731, 203.910, 315.641, 386.314,  498.045,
                           590.224, 701.955, 813.686, 884.359, 1017.596, 1088.269};
  const struct {
    std::string text;
    int width;
    double period;
  } cases[] = {
      {"[Tuning]\n", 1, 100.0},  // equal temperament
      {Section("[Exact Tuning]",
               [&](int k) { return std::to_string(1200.0 * (k / 12) + just[k % 12]); }),
       12, 1200.0},
      // 19 equal divisions of the tritave (1901.955 cents), whole cents.
      {Section("[Tuning]", [](int k) { return std::to_string(std::lround(k * 1901.955 / 19)); }), 1,
       1901.955 / 19},
      // Five keys to a period of 498.3 cents, written with two decimals.
      {Section("[Exact Tuning]",
               [](int k) {
                 char text[32];
                 std::snprintf(text, sizeof text, "%.2f",
                               498.3 * (k / 5) + (k % 5) * 99.661 + (k % 5 == 2 ? 7.0 : 0.0));
                 return std::string(text);
               }),
       5, 498.3},
  };
  for (const auto& c : cases) {
    ScalaTuning tuning;
    std::vector<int> without;
    TunFailure failure;
    ASSERT_TRUE(TuneKeys(Keys(c.text), tuning, without, failure)) << TunMessage(failure);
    EXPECT_EQ(c.width, tuning.width);
    EXPECT_NEAR(c.period, tuning.periodCents, 0.01);
    EXPECT_TRUE(without.empty());
    EXPECT_EQ(std::min(60, 128 - c.width), tuning.anchor);
  }

  // 128 keys that repeat nowhere.
  ScalaTuning tuning;
  std::vector<int> without;
  TunFailure failure;
  EXPECT_FALSE(TuneKeys(
      Keys("; free\n" +
           Section("[Exact Tuning]",
                   [](int k) { return std::to_string(100.0 * k + (k * k * k % 101) * 0.37); })),
      tuning, without, failure));
  EXPECT_EQ(
      "AnaMark file t.tun, line 2: The pitches of the keys do not repeat within 72 keys, "
      "as a tone system's do",
      TunMessage(failure, true));
}

// A tuning read within 0.01 cent and written again reads back as itself:
// exactly written pitches are fitted exactly first, never by a narrower
// tone system near them (key 0 of equal temperament 0.012 cent low fits
// 68 places exactly and 1 place within 0.012; found by tun_fuzzer,
// fuzz/findings/tun-narrower-fit-near-the-written.tun).
TEST(AnaMarkTuning, WrittenAgainReadsBackAsItself) {
  ScalaTuning first, second;
  std::vector<int> without;
  TunFailure failure;
  ASSERT_TRUE(TuneKeys(Keys("[Exact Tuning]\nnote 0 = -0.012\n"), first, without, failure));
  ToneSystemExport source;
  source.name = "T";
  ASSERT_TRUE(tone_system_from_frequencies(first.anchor, first.width, first.frequency.data(),
                                           first.periodCents, source.tones));
  TuningExport out = ExportToneSystem(source, TuningFormat::AnaMark);
  ASSERT_TRUE(TuneKeys(Keys(out.files[0].bytes), second, without, failure));
  ToneSystem back{};
  ASSERT_TRUE(tone_system_from_frequencies(second.anchor, second.width, second.frequency.data(),
                                           second.periodCents, back));
  for (int key = 0; key < 128; ++key) {
    int64_t a = 0, b = 0;
    ASSERT_TRUE(KeyPitch(source.tones, key, a));
    ASSERT_TRUE(KeyPitch(back, key, b));
    EXPECT_NEAR(static_cast<double>(a), static_cast<double>(b), 0.001 * kUnitsPerSemitone / 100)
        << key;
  }
}

TEST(AnaMarkTuning, KeysWithoutToneAsKvarWritesThem) {
  // Seven tones a tritave on twelve keys, the others without tone: a .tun
  // written by Kvar has them at their equal-tempered pitch, which repeats
  // every octave, not every tritave, and names them in a comment; read
  // back, those places have no tone.
  ToneSystem ts{};
  ts.anchor = 60;
  ts.width = 12;
  ts.period = static_cast<int32_t>(std::llround(1901.955 * kUnitsPerSemitone / 100.0));
  const int places[] = {0, 2, 4, 5, 7, 9, 11};
  for (int i = 0; i < 7; ++i)
    ts.tone[places[i]] = static_cast<int32_t>((60 + i * 1901.955 / 700.0) * kUnitsPerSemitone);
  ToneSystemExport source;
  source.name = "T";
  source.tones = ts;
  TuningExport out = ExportToneSystem(source, TuningFormat::AnaMark);
  ScalaTuning tuning;
  std::vector<int> without;
  TunFailure failure;
  ASSERT_TRUE(TuneKeys(Keys(out.files[0].bytes), tuning, without, failure)) << TunMessage(failure);
  EXPECT_EQ(12, tuning.width);
  EXPECT_EQ(out.keysWithoutTone, without);
  for (int place : {1, 3, 6, 8, 10}) EXPECT_EQ(0.0, tuning.frequency[place]);
  for (int i = 0; i < 7; ++i)
    EXPECT_NEAR(440.0 * std::exp2((60 + i * 1901.955 / 700.0 - 69) / 12),
                tuning.frequency[places[i]], 1e-5);

  // Without the comment the keys are what the file says, and they repeat
  // within no 72 keys; a key named there that another program retuned
  // plays what it says too (and so breaks the repetition).
  std::string text = out.files[0].bytes;
  std::string::size_type comment = text.find("; Kvar: keys without tone:");
  ASSERT_NE(std::string::npos, comment);
  std::string plain = text;
  plain.replace(comment, 2, ";;");
  EXPECT_FALSE(TuneKeys(Keys(plain), tuning, without, failure));
  EXPECT_EQ(TunError::NoRepetition, failure.error);
  std::string retuned = text;
  const std::string key61 = "\nnote 61 = 6100.000000\n";
  std::string::size_type note = retuned.find(key61);
  ASSERT_NE(std::string::npos, note);
  retuned.replace(note, key61.size(), "\nnote 61 = 6100.500000\n");
  EXPECT_FALSE(TuneKeys(Keys(retuned), tuning, without, failure));
  // A comment that is no list of keys is a comment.
  std::string broken = text;
  broken.insert(comment + 26, " x,");
  EXPECT_FALSE(TuneKeys(Keys(broken), tuning, without, failure));
}

TEST(AnaMarkFile, NameEndsInTun) {
  EXPECT_TRUE(IsTunFileName("a/b.TUN"));
  EXPECT_TRUE(IsTunFileName(".tun"));
  EXPECT_FALSE(IsTunFileName("b.tune"));
  EXPECT_FALSE(IsTunFileName("tun"));
}

}  // namespace
}  // namespace kvar
