// The exports round trip: every tone system declared by the examples and
// the library of tunings, and every good scale and mapping of the Scala
// corpus, is written in each format and read back. Kvar reads the .scl
// with its .kbm, the .tun and the .ascl as the tuning of a run and must
// give each key the pitch it had, within 0.001 cent (a key without tone:
// none from the .scl pair, and listed as written equal-tempered by the
// others). The .scl pair is read by an independent reader too, and the
// .syx by an independent decoder, both written here from the formats'
// definitions; the bulk dump holds each key within half its step of
// 1/16384 semitone.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compilation.h"
#include "driver/binary_runner.h"
#include "driver/compile_step.h"
#include "driver/message_catalogue.h"
#include "driver/scala_corpus.h"
#include "driver/scala_tuning.h"
#include "driver/tuning_exports.h"
#include "tunings/tuning_export.h"

namespace kvar {
namespace {

using testing::TempFolder;
using testing::WriteFile;

const std::string kSource = KVAR_SOURCE_DIR;
const std::string kCorpus = KVAR_SCALA_CORPUS_DIR;
constexpr double kUnitsPerCent = kUnitsPerSemitone / 100.0;

struct Tuning {
  std::string label;
  ToneSystemExport source;
};

// Shapes the examples and the corpus lack: keys without tone under a
// period that equal temperament does not repeat with (only the comment of
// a .tun makes them places without tone again), an anchor without tone, 72 places,
// a period of a fifth and a falling one (which no Scala scale holds).
const char* const kShapes =
    "INTERVAL octave = 2 : 1  tritave = 3 : 1  fifth = 3 : 2  third = 5 : 4  whole = 9 : 8\n"
    "TONE c = 261.6255653  d = c + whole  e = c + third  g = c + fifth  a = c + fifth + whole\n"
    "TONESYSTEM\n"
    "  bp_white = 60 [ c, , d, , e, g, , a, , , , ] tritave\n"
    "  seven = 62 [ , c, d, e, g, a, ] octave\n"
    "  wide = 30 [ c, , , , , , , , , , , , , , , , , , , , , , , , d, , , , , , , , , , , , ,"
    " , , , , , , , , , , , e, , , , , , , , , , , , , , , , , , , , , , , ] tritave\n"
    "  fifths = 48 [ c, e ] fifth\n"
    "  falling = 60 [ c, e, g ] - octave\n";

std::vector<Tuning> AllToneSystems() {
  std::vector<Tuning> all;
  const MessageCatalogue messages(MessageLocale{});
  std::ostringstream echo;
  TempFolder shapes;
  WriteFile(shapes / "shapes.klg", kShapes);
  std::vector<std::string> programs = {shapes / "shapes.klg"};
  for (const std::string& folder : {kSource + "/examples", kSource + "/examples/library"})
    for (const std::string& name : testing::FilesEndingIn(folder, ".klg"))
      programs.push_back(folder + "/" + name);
  for (const std::string& file : programs) {
    Compilation compilation;
    EXPECT_TRUE(KvarCompile(compilation, file, messages, echo, nullptr)) << echo.str();
    std::vector<ToneSystemExport> exports;
    EXPECT_TRUE(DeclaredToneSystemExports(compilation, file, messages, echo, exports));
    for (const ToneSystemExport& e : exports) all.push_back({file + " " + e.name, e});
  }
  auto scale = [&](const std::string& scl, const std::string& kbm) {
    ScalaRunTuning run;
    EXPECT_TRUE(ScalaCompile(kCorpus + "/" + scl, kbm.empty() ? "" : kCorpus + "/" + kbm, run,
                             messages, echo))
        << echo.str();
    all.push_back({scl + " " + kbm, FileToneSystemExport(scl, run.toneSystem)});
  };
  for (const std::string& name : testing::FilesEndingIn(kCorpus, ".scl")) scale(name, "");
  scale("own/diatonic7.scl", "");
  for (const std::string& name : testing::FilesEndingIn(kCorpus, ".kbm"))
    scale(testing::ScaleFor(name), name);
  return all;
}

// A scale and mapping as the Scala documentation defines them, read by
// nothing of Kvar's: the keys' frequencies.
struct IndependentScala {
  std::vector<double> cents;      // degrees 1..n
  std::vector<long long> header;  // size, first, last, middle, reference, (Hz), octave
  double referenceHz = 0;
  std::vector<long long> map;  // -1 for "x"

  static std::vector<std::string> Values(const std::string& text) {
    std::vector<std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line[0] == '!') continue;
      values.push_back(line);
    }
    return values;
  }
  static std::string FirstWord(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    return word;
  }

  IndependentScala(const std::string& scl, const std::string& kbm) {
    std::vector<std::string> s = Values(scl);
    std::size_t n = std::stoul(FirstWord(s.at(1)));
    for (std::size_t i = 0; i < n; ++i) {
      std::string w = FirstWord(s.at(2 + i));
      if (w.find('.') != std::string::npos) {
        cents.push_back(std::stod(w));
      } else {
        std::size_t slash = w.find('/');
        double ratio = slash == std::string::npos
                           ? std::stod(w)
                           : std::stod(w.substr(0, slash)) / std::stod(w.substr(slash + 1));
        cents.push_back(1200.0 * std::log2(ratio));
      }
    }
    std::vector<std::string> k = Values(kbm);
    for (int i = 0; i < 7; ++i) {
      if (i == 5)
        referenceHz = std::stod(FirstWord(k.at(5)));
      else
        header.push_back(std::stoll(FirstWord(k.at(i))));
    }
    for (long long i = 0; i < header[0]; ++i) {
      std::string w = FirstWord(k.at(7 + i));
      map.push_back(w == "x" ? -1 : std::stoll(w));
    }
  }

  static long long Floor(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

  double DegreeCents(long long degree) const {
    long long n = static_cast<long long>(cents.size());
    long long step = degree - Floor(degree, n) * n;
    return Floor(degree, n) * cents.back() + (step == 0 ? 0.0 : cents[step - 1]);
  }
  // The degree key plays, or false for "x" and keys outside first..last.
  bool Degree(long long key, long long& degree) const {
    long long size = header[0], octave = header[5] == 0 ? cents.size() : header[5];
    if (key < header[1] || key > header[2]) return false;
    long long i = key - header[3];
    if (size == 0) {
      degree = i;
      return true;
    }
    long long round = Floor(i, size);
    long long entry = map[i - round * size];
    if (entry < 0) return false;
    degree = entry + round * octave;
    return true;
  }
  bool Hz(int key, double& hz) const {
    long long degree = 0, reference = 0;
    if (!Degree(key, degree)) return false;
    EXPECT_TRUE(Degree(header[4], reference));  // Kvar maps its reference note
    hz = referenceHz * std::exp2((DegreeCents(degree) - DegreeCents(reference)) / 1200.0);
    return true;
  }
};

// A bulk tuning dump as the MIDI Tuning Standard defines it: the header,
// 16 name bytes, three data bytes a key, the checksum and the end. The
// pitch of each key in steps of 1/16384 semitone.
bool DecodeBulkDump(const std::string& dump, int program, std::vector<long long>& steps) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(dump[i]); };
  if (dump.size() != 408 || byte(0) != 0xF0 || byte(1) != 0x7E || byte(3) != 0x08 ||
      byte(4) != 0x01 || byte(5) != program || byte(407) != 0xF7)
    return false;
  unsigned char sum = 0;
  for (std::size_t i = 1; i < 406; ++i) {
    if (byte(i) > 0x7F) return false;
    sum ^= byte(i);
  }
  for (std::size_t i = 6; i < 22; ++i)
    if (byte(i) < 0x20 || byte(i) > 0x7E) return false;
  if ((sum & 0x7F) != byte(406)) return false;
  steps.clear();
  for (int key = 0; key < 128; ++key) {
    std::size_t at = 22 + 3 * static_cast<std::size_t>(key);
    if (byte(at) == 0x7F && byte(at + 1) == 0x7F && byte(at + 2) == 0x7F) return false;
    steps.push_back(byte(at) * 16384LL + byte(at + 1) * 128LL + byte(at + 2));
  }
  return true;
}

// The tone system Kvar reads back from the files as the tuning of a run.
bool ReadBack(const std::string& tuning, const std::string& mapping, ToneSystem& tones,
              std::string& messages) {
  const MessageCatalogue catalogue(MessageLocale{});
  std::ostringstream echo;
  ScalaRunTuning run;
  bool read = ScalaCompile(tuning, mapping, run, catalogue, echo);
  messages = echo.str();
  tones = run.toneSystem;
  return read;
}

TEST(TuningRoundTrip, EveryFormatReadsBackAsItWasWritten) {
  const std::vector<Tuning> all = AllToneSystems();
  ASSERT_GE(all.size(), 71u);
  // What the tone systems cover, so that a corpus that loses them is seen.
  int withoutTone = 0, otherPeriod = 0, otherWidth = 0, beyondScale = 0, unrepeated = 0;
  for (const Tuning& t : all) {
    SCOPED_TRACE(t.label);
    const ToneSystem& ts = t.source.tones;
    std::vector<int64_t> pitch(128);
    std::vector<bool> sounds(128);
    std::vector<int> silent, beyond;
    for (int key = 0; key < 128; ++key) {
      sounds[key] = KeyPitch(ts, key, pitch[key]);
      if (!sounds[key]) silent.push_back(key);
      // Beyond a bulk dump: below key 0, or at 7F 7F 7F and above, in its steps.
      long long step = std::llround(static_cast<double>(pitch[key]) / 1024.0);
      if (sounds[key] && (step < 0 || step > 128 * 16384 - 2)) beyond.push_back(key);
    }
    withoutTone += !silent.empty();
    otherPeriod += ts.period != 12 * kUnitsPerSemitone;
    otherWidth += ts.width != 12;
    beyondScale += !beyond.empty();
    unrepeated += !silent.empty() && ts.period != ts.width * kUnitsPerSemitone;

    TempFolder dir;
    for (int f = 0; f < kTuningFormatCount; ++f) {
      const TuningFormat format = static_cast<TuningFormat>(f);
      SCOPED_TRACE(TuningFormatName(format));
      TuningExport out = ExportToneSystem(t.source, format);
      if ((format == TuningFormat::Scala || format == TuningFormat::Ableton) && ts.period <= 0) {
        EXPECT_EQ(ExportRefusal::PeriodNotAbove0, out.refusal);
        continue;
      }
      ASSERT_EQ(ExportRefusal::None, out.refusal);
      for (const ExportedFile& file : out.files)
        WriteFile(dir / ("T." + file.extension), file.bytes);

      if (format == TuningFormat::MidiTuning) {
        std::vector<long long> steps;
        ASSERT_TRUE(DecodeBulkDump(out.files[0].bytes, t.source.program, steps));
        EXPECT_EQ(silent, out.keysWithoutTone);
        EXPECT_EQ(beyond, out.keysOutOfRange);
        for (int key = 0; key < 128; ++key) {
          double semitones = steps[key] / 16384.0;
          double expected = sounds[key] ? static_cast<double>(pitch[key]) / kUnitsPerSemitone : key;
          if (std::find(beyond.begin(), beyond.end(), key) != beyond.end()) continue;
          EXPECT_NEAR(expected, semitones, 0.5 / 16384 + 1e-9) << "key " << key;
        }
        continue;
      }

      ToneSystem back{};
      std::string messages;
      const std::string tuning = dir / ("T." + out.files[0].extension);
      ASSERT_TRUE(
          ReadBack(tuning, format == TuningFormat::Scala ? dir / "T.kbm" : "", back, messages))
          << messages;
      for (int key = 0; key < 128; ++key) {
        int64_t p = 0;
        bool backSounds = KeyPitch(back, key, p);
        if (!sounds[key]) {
          // Only the Scala pair says "no tone"; the others write the key
          // at an equal-tempered pitch, and say so.
          if (format == TuningFormat::Scala) {
            EXPECT_FALSE(backSounds) << "key " << key;
          }
          continue;
        }
        ASSERT_TRUE(backSounds) << "key " << key << "\n" << messages;
        EXPECT_NEAR(static_cast<double>(pitch[key]), static_cast<double>(p), 0.001 * kUnitsPerCent)
            << "key " << key;
      }
      if (format == TuningFormat::Scala) {
        EXPECT_TRUE(out.keysWithoutTone.empty());
        IndependentScala scala(out.files[0].bytes, out.files[1].bytes);
        for (int key = 0; key < 128; ++key) {
          double hz = 0;
          ASSERT_EQ(sounds[key], scala.Hz(key, hz)) << "key " << key;
          if (!sounds[key]) continue;
          double cents = 1200.0 * std::log2(hz / 440.0) + 6900.0;
          EXPECT_NEAR(static_cast<double>(pitch[key]) / kUnitsPerCent, cents, 0.001)
              << "key " << key;
        }
      } else {
        EXPECT_EQ(silent, out.keysWithoutTone);
      }
    }
  }
  EXPECT_GE(withoutTone, 9);
  EXPECT_GE(otherPeriod, 15);
  EXPECT_GE(otherWidth, 29);
  EXPECT_GE(beyondScale, 24);
  // Keys without tone that an equal-tempered pitch does not repeat with
  // the others: only the comment of the .tun makes them places without
  // tone again.
  EXPECT_GE(unrepeated, 3);
}

}  // namespace
}  // namespace kvar
