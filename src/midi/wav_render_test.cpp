// The WAV renderer, heard once: a sustained note written 30 cents above
// a4 (by tuning messages, and by pitch bend) is rendered by FluidSynth and
// its frequency measured from the samples, against the same note of the
// file as it was (a sample of a sound font is not tuned to the cent). Skipped with a message when
// the build has no FluidSynth or the machine no sound font. And the
// refusals: no sound font, one that is no file or is damaged (quietly), a
// FluidSynth library that cannot be loaded, and files that play longer
// than a WAV file holds or count more ticks than FluidSynth does.
#include "midi/wav_render.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>

#include "midi/midi_player.h"
#include "midi/retune_writer.h"
#include "midi/testing/midi_files.h"

namespace kvar {
namespace {

using miditest::Bytes;
using miditest::kEnd;
using miditest::Smf;

// Every note this many cents off its key.
class CentsEngine : public PerformanceInput {
 public:
  CentsEngine(PerformanceListener& l, double cents) : listener_(l), cents_(cents) {}
  void type_keys(ScoreTime, int, std::string_view) override {}
  void note_on(ScoreTime time, NoteId id, int instrument, int key, int) override {
    Pitch p;
    p.silent = false;
    p.units = std::llround((key + cents_ / 100) * Pitch::kUnitsPerSemitone);
    listener_.note_started(time, id, instrument, key, p);
  }
  void note_off(ScoreTime time, NoteId id) override { listener_.note_ended(time, id); }
  void midi_in(ScoreTime, ByteSpan) override {}

 private:
  PerformanceListener& listener_;
  double cents_;
};

// Every note 30 cents sharp.
class SharpEngine : public PerformanceInput {
 public:
  explicit SharpEngine(PerformanceListener& l) : listener_(l) {}
  void type_keys(ScoreTime, int, std::string_view) override {}
  void note_on(ScoreTime time, NoteId id, int instrument, int key, int) override {
    Pitch p;
    p.silent = false;
    p.units = std::llround((key + 0.3) * Pitch::kUnitsPerSemitone);
    listener_.note_started(time, id, instrument, key, p);
  }
  void note_off(ScoreTime time, NoteId id) override { listener_.note_ended(time, id); }
  void midi_in(ScoreTime, ByteSpan) override {}

 private:
  PerformanceListener& listener_;
};

// The fundamental of the left channel between two times, by the
// autocorrelation peak near the expected period, refined by a parabola.
double Frequency(const std::string& wav, double from, double to, double expected) {
  const int rate = 44100;
  std::vector<double> x;
  for (size_t at = 44 + 4 * size_t(from * rate); at + 4 <= 44 + 4 * size_t(to * rate); at += 4)
    x.push_back(int16_t(uint8_t(wav[at]) | (uint8_t(wav[at + 1]) << 8)));
  int lo = int(rate / (expected * 1.1)), hi = int(rate / (expected / 1.1));
  std::vector<double> r(hi + 2, 0);
  for (int lag = lo - 1; lag <= hi + 1; ++lag)
    for (size_t i = 0; i + lag < x.size(); ++i) r[lag] += x[i] * x[i + lag];
  int best = lo;
  for (int lag = lo; lag <= hi; ++lag)
    if (r[lag] > r[best]) best = lag;
  double a = r[best - 1], b = r[best], c = r[best + 1];
  double shift = 0.5 * (a - c) / (a - 2 * b + c);
  return rate / (best + shift);
}

TEST(WavRenderTest, RendersTheTunedPitch) {
  if (!WavRenderingAvailable()) GTEST_SKIP() << "built without FluidSynth (libfluidsynth-dev)";
  struct stat st;
  if (stat(kDefaultSoundFont, &st) != 0) GTEST_SKIP() << "no sound font (fluid-soundfont-gm)";
  // A flute (program 74) holds a4 for three seconds at 120 a minute.
  std::string track = Bytes({0x00, 0xC0, 73, 0x00, 0x90, 69, 100, 0x8B, 0x40, 0x80, 69, 0}) + kEnd;
  MidiFile in;
  MidiFileFault fault;
  ASSERT_TRUE(ReadMidiFile(Smf(0, 480, {track}), in, fault));
  int16_t table[16][4];
  for (auto& row : table) row[0] = 0, row[1] = 0, row[2] = -1, row[3] = -1;
  MidiChannelRouting routing = MidiChannelRouting::FromTable(table, true);
  const double want = 440.0 * std::pow(2.0, 0.3 / 12);
  auto render = [&](const std::string& midi) {
    std::string target = testing::TempDir() + "kvar_wav_test_" + std::to_string(getpid()) + ".wav";
    int calls = 0;
    EXPECT_EQ(RenderMidiToWav(midi, kDefaultSoundFont, target, [&](double) { ++calls; }),
              WavRenderError::None);
    EXPECT_GE(calls, 1);
    std::string wav = miditest::ReadAll(target);
    std::remove(target.c_str());
    EXPECT_GT(wav.size(), 44u + 4 * 44100 * 3);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The sizes, written over the header at the end, are the file's.
    auto le32 = [&](size_t at) {
      return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 |
             uint32_t(uint8_t(wav[at + 2])) << 16 | uint32_t(uint8_t(wav[at + 3])) << 24;
    };
    EXPECT_EQ(le32(4), wav.size() - 8);
    EXPECT_EQ(le32(40), wav.size() - 44);
    return wav.size() > 44u + 4 * 44100 * 3 ? Frequency(wav, 1.0, 2.0, want) : 0.0;
  };
  double plain = render(in.bytes);
  EXPECT_NEAR(1200 * std::log2(plain / 440), 0, 10);
  for (MidiTuningMethod m : {MidiTuningMethod::TuningMessages, MidiTuningMethod::PitchBend}) {
    MidiRetuneWriter writer(in, routing, m);
    SharpEngine engine(writer);
    PlayMidiFile(in, routing, engine, &writer);
    double f = render(writer.Bytes());
    EXPECT_NEAR(1200 * std::log2(f / plain), 30, 1.0)
        << "measured " << f << " Hz, " << plain << " Hz untuned";
  }
}

// The frequency of the strongest partial within 10 % of expected in the
// left channel between two times: a Hann window, zero-padded to 2^18
// samples, an FFT, and a parabola through the logarithm of the peak bin's
// magnitude and its neighbours (a bin is 0.17 Hz; the parabola finds the
// peak to a small part of it).
double FourierFrequency(const std::string& wav, double from, double to, double expected) {
  const int rate = 44100;
  const size_t n = size_t(1) << 18;
  std::vector<std::complex<double>> x(n);
  const size_t first = size_t(from * rate), count = size_t((to - from) * rate);
  for (size_t i = 0; i < count && i < n; ++i) {
    size_t at = 44 + 4 * (first + i);
    if (at + 2 > wav.size()) break;
    double sample = int16_t(uint8_t(wav[at]) | (uint8_t(wav[at + 1]) << 8));
    x[i] = sample * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(count - 1)));
  }
  // Iterative radix-2: the bit-reversed order, then the butterflies.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> t = 1;
      for (size_t k = 0; k < len / 2; ++k, t *= w) {
        std::complex<double> a = x[i + k], b = x[i + k + len / 2] * t;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
      }
    }
  }
  const double bin = double(rate) / double(n);
  size_t lo = size_t(expected * 0.9 / bin), hi = size_t(expected * 1.1 / bin), best = lo;
  for (size_t k = lo; k <= hi; ++k)
    if (std::abs(x[k]) > std::abs(x[best])) best = k;
  double a = std::log(std::abs(x[best - 1])), b = std::log(std::abs(x[best])),
         c = std::log(std::abs(x[best + 1]));
  return (double(best) + 0.5 * (a - c) / (a - 2 * b + c)) * bin;
}

// The audio is within half a cent of the pitch: FluidSynth takes a pitch to
// the whole cent below it, so what it is sent is half a cent higher (the
// MIDI file written stays exact). Sustained tones of a4 on a flute, -1.00,
// +0.70 and -13.69 cents (a just third) off, each measured against the
// same key untuned. Measured before the offset: -2.00, 0.00 and -14.02;
// with it -0.995, +0.983 and -14.024.
TEST(WavRenderTest, TheAudioIsWithinHalfACent) {
  if (!WavRenderingAvailable()) GTEST_SKIP() << "built without FluidSynth (libfluidsynth-dev)";
  struct stat st;
  if (stat(kDefaultSoundFont, &st) != 0) GTEST_SKIP() << "no sound font (fluid-soundfont-gm)";
  int16_t table[16][4];
  for (auto& row : table) row[0] = 0, row[1] = 0, row[2] = -1, row[3] = -1;
  MidiChannelRouting routing = MidiChannelRouting::FromTable(table, true);
  auto render = [&](const std::string& midi, double expected) {
    std::string target = testing::TempDir() + "kvar_wav_cent_" + std::to_string(getpid()) + ".wav";
    EXPECT_EQ(RenderMidiToWav(midi, kDefaultSoundFont, target, {}), WavRenderError::None);
    std::string wav = miditest::ReadAll(target);
    std::remove(target.c_str());
    return FourierFrequency(wav, 0.5, 3.5, expected);
  };
  for (int key : {69}) {
    // A flute holds the key for four seconds at 120 a minute.
    std::string track =
        Bytes({0x00, 0xC0, 73, 0x00, 0x90, key, 100, 0x8F, 0x00, 0x80, key, 0}) + kEnd;
    MidiFile in;
    MidiFileFault fault;
    ASSERT_TRUE(ReadMidiFile(Smf(0, 480, {track}), in, fault));
    const double expected = 440.0 * std::pow(2.0, (key - 69) / 12.0);
    const double plain = render(in.bytes, expected);
    for (double cents : {-1.00, 0.70, -13.69}) {
      MidiRetuneWriter writer(in, routing, MidiTuningMethod::TuningMessages);
      CentsEngine engine(writer, cents);
      PlayMidiFile(in, routing, engine, &writer);
      double measured = 1200 * std::log2(render(writer.Bytes(), expected) / plain);
      EXPECT_NEAR(measured, cents, 0.5) << "key " << key;
    }
  }
}

// What FluidSynth is sent: every key of a real-time single-note tuning
// change 82 steps of 1/16384 semitone higher (carried into the semitone),
// "no change" left as it is, the highest pitch kept; other events and a
// file that does not read stay as they were.
TEST(WavRenderTest, TheAudiosTuningIsHalfACentHigher) {
  auto file = [](std::initializer_list<int> tuning) {
    std::string data = Bytes(tuning);
    return Smf(
        0, 96,
        {Bytes({0x00, 0xF0, int(data.size())}) + data +
         Bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0x90, 60, 100}) + kEnd});
  };
  EXPECT_EQ(TuningForAudio(file({0x7F, 0x7F, 0x08, 0x02, 0x00, 0x03, 60, 59, 0x7F, 0x70, 61, 0x7F,
                                 0x7F, 0x7F, 62, 0x7F, 0x7F, 0x7E, 0xF7})),
            file({0x7F, 0x7F, 0x08, 0x02, 0x00, 0x03, 60, 60, 0x00, 0x42, 61, 0x7F, 0x7F, 0x7F, 62,
                  0x7F, 0x7F, 0x7E, 0xF7}));
  // With a bank: 08 07, the bank before the program.
  EXPECT_EQ(TuningForAudio(file({0x7F, 0x7F, 0x08, 0x07, 0x00, 0x05, 0x01, 69, 69, 0, 0, 0xF7})),
            file({0x7F, 0x7F, 0x08, 0x07, 0x00, 0x05, 0x01, 69, 69, 0, 82, 0xF7}));
  EXPECT_EQ(TuningForAudio("MThd"), "MThd");
}

TEST(WavRenderTest, RefusesAMissingSoundFont) {
  EXPECT_EQ(RenderMidiToWav(Smf(0, 96, {kEnd}), "/nonexistent/font.sf2", "/nonexistent/x.wav", {}),
            WavRenderingAvailable() ? WavRenderError::NoSoundFont : WavRenderError::NoFluidSynth);
}

// A machine without FluidSynth's library (or with a library that lacks a
// function) refuses before anything is written, whatever else is missing.
TEST(WavRenderTest, RefusesALibraryThatCannotBeLoaded) {
  const char* const libraries[] = {
      "libkvar-no-such-library.so.0",   // not installed
      "/nonexistent/libfluidsynth.so",  // not at that path
      "libm.so.6",                      // loads, but has no FluidSynth function
      "",                               // a build that found no name
  };
  std::string target = testing::TempDir() + "kvar_wav_nolib_" + std::to_string(getpid()) + ".wav";
  for (const char* library : libraries) {
    EXPECT_EQ(RenderMidiToWav(Smf(0, 96, {kEnd}), "/nonexistent/font.sf2", target, {}, library),
              WavRenderingAvailable() ? WavRenderError::NoLibrary : WavRenderError::NoFluidSynth)
        << library;
    struct stat st;
    EXPECT_NE(stat(target.c_str(), &st), 0) << library;
  }
}

// The names in folder (but . and ..).
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
        names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

// A fresh folder for the target of a render, removed with what is in it.
class Folder {
 public:
  Folder() {
    std::string pattern = testing::TempDir() + "kvar_wav_XXXXXX";
    path_ = mkdtemp(&pattern[0]) ? pattern : "";
  }
  ~Folder() {
    for (const std::string& name : Names(path_)) {
      std::string full = path_ + "/" + name;
      if (rmdir(full.c_str()) != 0) std::remove(full.c_str());
    }
    rmdir(path_.c_str());
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// What is at a sound font's name decides before FluidSynth starts: a
// folder, a FIFO (which would block the load forever) or a device is
// refused as no file.
TEST(WavRenderTest, RefusesASoundFontThatIsNoFile) {
  Folder folder;
  ASSERT_EQ(mkfifo((folder / "fifo.sf2").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((folder / "folder.sf2").c_str(), 0700), 0);
  std::FILE* file = std::fopen((folder / "file.sf2").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  struct Case {
    std::string font;
    SoundFontKind kind;
  } cases[] = {
      {folder / "fifo.sf2", SoundFontKind::Fifo},    {folder / "folder.sf2", SoundFontKind::Folder},
      {"/dev/null", SoundFontKind::Device},          {folder / "file.sf2", SoundFontKind::File},
      {folder / "none.sf2", SoundFontKind::Missing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindOfSoundFont(c.font), c.kind) << c.font;
    if (c.kind == SoundFontKind::File || c.kind == SoundFontKind::Missing) continue;
    EXPECT_EQ(
        RenderMidiToWav(Smf(0, 96, {kEnd}), c.font, folder / "x.wav", {}),
        WavRenderingAvailable() ? WavRenderError::SoundFontNotAFile : WavRenderError::NoFluidSynth)
        << c.font;
  }
  EXPECT_EQ(Names(folder.Path()).size(), 3u);  // nothing written
}

// A damaged sound font is refused in Kvar's words only: FluidSynth's
// messages and those of GLib, through which the library that reads sound
// fonts complains ("CRITICAL **: ipatch_container_init_iter ..."), go
// nowhere.
TEST(WavRenderTest, RefusesADamagedSoundFontQuietly) {
  if (!WavRenderingAvailable()) GTEST_SKIP() << "built without FluidSynth (libfluidsynth-dev)";
  Folder folder;
  std::string font = folder / "damaged.sf2";
  std::FILE* file = std::fopen(font.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::string bytes = "RIFF" + std::string("\xBC\x0B\0\0sfbk", 8) + std::string(3000, '\0');
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  // Standard error goes to a file while it renders.
  std::string errors = folder / "stderr";
  std::fflush(stderr);
  int saved = dup(2);
  int to = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(to, 0);
  dup2(to, 2);
  close(to);
  WavRenderError error = RenderMidiToWav(Smf(0, 96, {kEnd}), font, folder / "x.wav", {});
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(error, WavRenderError::BadSoundFont);
  EXPECT_EQ(miditest::ReadAll(errors), "");
}

// A file that plays longer than a WAV file holds (here a limit of two
// seconds and a bit stands in for the 6 h 45 min of 4 GB) is refused before
// anything is rendered, and a render that reaches the limit all the same
// stops there; either way nothing is left but the old file. So is a file
// with events past the ticks FluidSynth counts, however short it sounds.
TEST(WavRenderTest, RefusesFilesLongerThanAWavFileOrFluidSynthHolds) {
  if (!WavRenderingAvailable()) GTEST_SKIP() << "built without FluidSynth (libfluidsynth-dev)";
  struct stat st;
  if (stat(kDefaultSoundFont, &st) != 0) GTEST_SKIP() << "no sound font (fluid-soundfont-gm)";
  // A note of one second (96 ticks at 120 quarters a minute, 2 quarters).
  std::string second = Smf(0, 96, {Bytes({0x00, 0x90, 69, 100, 0x81, 0x40, 0x80, 69, 0}) + kEnd});
  // Measured: 44,100 frames and the 45,056 of the second after the end;
  // rendered, more: FluidSynth's player ends a few seconds after the last
  // event.
  const uint64_t measured = 44100 + 45056;
  Folder folder;
  std::string target = folder / "x.wav";
  std::FILE* old = std::fopen(target.c_str(), "w");
  ASSERT_NE(old, nullptr);
  std::fputs("old", old);
  std::fclose(old);
  struct Case {
    const char* what;
    std::string midi;
    uint64_t longest;
    WavRenderError error;
  } cases[] = {
      {"refused before it renders", second, measured - 1, WavRenderError::TooLong},
      {"stopped at the limit", second, measured + 100, WavRenderError::TooLong},
      {"past the ticks FluidSynth counts, at a tempo of 1 microsecond a quarter",
       Smf(0, 0x7FFF,
           {Bytes({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01, 0x00, 0x90, 69, 100}) +
            [] {
              std::string pause;
              for (int i = 0; i < 9; ++i)
                pause += Bytes({0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
              return pause;
            }() +
            Bytes({0x00, 0x80, 69, 0}) + kEnd}),
       kWavLongestFrames, WavRenderError::TooManyTicks},
      {"rendered within the limit", second, kWavLongestFrames, WavRenderError::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RenderMidiToWav(c.midi, kDefaultSoundFont, target, {}, kFluidSynthLibrary, c.longest),
              c.error)
        << c.what;
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"x.wav"}) << c.what;
    std::string written = miditest::ReadAll(target);
    if (c.error != WavRenderError::None)
      EXPECT_EQ(written, "old") << c.what;
    else
      EXPECT_GT(written.size(), 44 + 4 * measured) << c.what;
  }
}

// The loudness of the left channel in windows of a tenth of a second.
std::vector<double> Loudness(const std::string& wav) {
  const size_t window = 4410;
  std::vector<double> rms;
  double sum = 0;
  size_t n = 0;
  for (size_t at = 44; at + 4 <= wav.size(); at += 4) {
    const double x = int16_t(uint8_t(wav[at]) | (uint8_t(wav[at + 1]) << 8));
    sum += x * x;
    if (++n == window) {
      rms.push_back(std::sqrt(sum / double(n)));
      sum = 0, n = 0;
    }
  }
  return rms;
}

// A renderer of many files loads the sound font once; every file then
// sounds as it does rendered alone: nothing of the file before it (a
// program, the reverb's tail) is heard in it. The samples are not the
// same bytes: the synthesizer's clock goes on, so the events fall up to a
// millisecond otherwise on its blocks, and its dither goes on too.
TEST(WavRenderTest, ARendererOfManyFilesRendersEachAsAlone) {
  if (!WavRenderingAvailable()) GTEST_SKIP() << "built without FluidSynth (libfluidsynth-dev)";
  struct stat st;
  if (stat(kDefaultSoundFont, &st) != 0) GTEST_SKIP() << "no sound font (fluid-soundfont-gm)";
  // An organ (program 20) with all the reverb there is playing c5 for a
  // second, then a flute playing a4 for a second.
  const std::string first = Smf(
      0, 480,
      {Bytes({0x00, 0xC0, 19, 0x00, 0xB0, 91, 127, 0x00, 0x90, 72, 120, 0x87, 0x40, 0x80, 72, 0}) +
       kEnd});
  const std::string second =
      Smf(0, 480, {Bytes({0x00, 0x90, 69, 100, 0x87, 0x40, 0x80, 69, 0}) + kEnd});
  const std::string target =
      testing::TempDir() + "kvar_wav_many_" + std::to_string(getpid()) + ".wav";
  ASSERT_EQ(RenderMidiToWav(second, kDefaultSoundFont, target, {}), WavRenderError::None);
  const std::string alone = miditest::ReadAll(target);
  const std::vector<double> loudness = Loudness(alone);
  const double alonePitch = Frequency(alone, 0.2, 0.8, 440);
  const auto soundsAlike = [&](const std::string& wav) {
    EXPECT_EQ(wav.size(), alone.size());
    EXPECT_NEAR(1200 * std::log2(Frequency(wav, 0.2, 0.8, 440) / alonePitch), 0, 1);
    const std::vector<double> l = Loudness(wav);
    ASSERT_EQ(l.size(), loudness.size());
    for (size_t w = 0; w < l.size(); ++w)
      EXPECT_NEAR(l[w], loudness[w], 0.1 * loudness[w] + 20) << "window " << w;
  };
  WavRenderer renderer;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(renderer.Render(first, kDefaultSoundFont, target, {}), WavRenderError::None);
    ASSERT_EQ(renderer.Render(second, kDefaultSoundFont, target, {}), WavRenderError::None);
    soundsAlike(miditest::ReadAll(target));
  }
  // A sound font that is missing is told as for one render, and the next
  // render with the right one works.
  EXPECT_EQ(renderer.Render(second, "/nonexistent/font.sf2", target, {}),
            WavRenderError::NoSoundFont);
  ASSERT_EQ(renderer.Render(second, kDefaultSoundFont, target, {}), WavRenderError::None);
  soundsAlike(miditest::ReadAll(target));
  std::remove(target.c_str());
}

}  // namespace
}  // namespace kvar
