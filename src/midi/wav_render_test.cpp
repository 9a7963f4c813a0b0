// The WAV renderer, heard once: a sustained note written 30 cents above
// a4 (by tuning messages, and by pitch bend) is rendered by FluidSynth and
// its frequency measured from the samples, against the same note of the
// file as it was (a sample of a sound font is not tuned to the cent). Skipped with a message when
// the build has no FluidSynth or the machine no sound font. And the
// refusals: no sound font, and a FluidSynth library that cannot be loaded.
#include "midi/wav_render.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "midi/midi_player.h"
#include "midi/midi_test_util.h"
#include "midi/midi_writer.h"

namespace kvar {
namespace {

using miditest::Bytes;
using miditest::kEnd;
using miditest::Smf;

// Every note 30 cents sharp.
class SharpEngine : public PerformanceInput {
 public:
  explicit SharpEngine(PerformanceListener& l) : listener_(l) {}
  void type_keys(ScoreTime, int, const std::string&) override {}
  void note_on(ScoreTime time, NoteId id, int instrument, int key, int) override {
    Pitch p;
    p.silent = false;
    p.units = std::llround((key + 0.3) * Pitch::kUnitsPerSemitone);
    listener_.note_started(time, id, instrument, key, p);
  }
  void note_off(ScoreTime time, NoteId id) override { listener_.note_ended(time, id); }
  void midi_in(ScoreTime, const std::vector<uint8_t>&) override {}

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
  MidiChannelRouting routing = MidiChannelRouting::FromTable(table);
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

}  // namespace
}  // namespace kvar
