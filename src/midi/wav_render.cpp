// The WAV renderer. FluidSynth's player is driven by the samples rendered
// (its timing source "sample"), not by the clock, so the render runs as
// fast as the machine goes and every run gives the same samples. The
// samples are kept in memory and written with their RIFF header at the
// end, when their number is known.
#include "midi/wav_render.h"

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "files/atomic_file.h"

#ifdef KVAR_HAVE_FLUIDSYNTH
#include <fluidsynth.h>
#endif

namespace kvar {

const char* const kDefaultSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const char* const kFluidSynthPackage = "libfluidsynth-dev";
const char* const kSoundFontPackage = "fluid-soundfont-gm";

namespace {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr int kBlock = 1024;  // frames rendered at a time

void PutLittleEndian(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

std::string WavHeader(uint64_t dataBytes) {
  std::string h = "RIFF";
  PutLittleEndian(h, uint32_t(36 + dataBytes), 4);
  h += "WAVEfmt ";
  PutLittleEndian(h, 16, 4);
  PutLittleEndian(h, 1, 2);  // PCM
  PutLittleEndian(h, kChannels, 2);
  PutLittleEndian(h, kSampleRate, 4);
  PutLittleEndian(h, kSampleRate * kChannels * 2, 4);
  PutLittleEndian(h, kChannels * 2, 2);
  PutLittleEndian(h, 16, 2);
  h += "data";
  PutLittleEndian(h, uint32_t(dataBytes), 4);
  return h;
}

#ifdef KVAR_HAVE_FLUIDSYNTH
// FluidSynth's objects, deleted in the order they depend on each other.
struct Synth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_player_t* player = nullptr;
  ~Synth() {
    if (player) delete_fluid_player(player);
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
  }
};
#endif

}  // namespace

bool WavRenderingAvailable() {
#ifdef KVAR_HAVE_FLUIDSYNTH
  return true;
#else
  return false;
#endif
}

WavRenderError RenderMidiToWav(const std::string& midi, const std::string& sound_font,
                               const std::string& target, const WavProgress& progress) {
#ifndef KVAR_HAVE_FLUIDSYNTH
  (void)midi, (void)sound_font, (void)target, (void)progress;
  return WavRenderError::NoFluidSynth;
#else
  struct stat st;
  if (stat(sound_font.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return WavRenderError::NoSoundFont;
  // FluidSynth's own warnings would mix with Kvar's messages.
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  fluid_set_log_function(FLUID_ERR, nullptr, nullptr);
  Synth s;
  s.settings = new_fluid_settings();
  if (!s.settings) return WavRenderError::SynthFailed;
  fluid_settings_setnum(s.settings, "synth.sample-rate", kSampleRate);
  fluid_settings_setstr(s.settings, "player.timing-source", "sample");
  fluid_settings_setint(s.settings, "synth.lock-memory", 0);
  s.synth = new_fluid_synth(s.settings);
  if (!s.synth) return WavRenderError::SynthFailed;
  if (fluid_synth_sfload(s.synth, sound_font.c_str(), 1) == FLUID_FAILED)
    return WavRenderError::BadSoundFont;
  s.player = new_fluid_player(s.synth);
  if (!s.player) return WavRenderError::SynthFailed;
  if (fluid_player_add_mem(s.player, midi.data(), midi.size()) != FLUID_OK ||
      fluid_player_play(s.player) != FLUID_OK)
    return WavRenderError::SynthFailed;

  std::vector<int16_t> samples;
  std::vector<int16_t> block(kBlock * kChannels);
  int total = 0;
  int blocks = 0;
  while (fluid_player_get_status(s.player) == FLUID_PLAYER_PLAYING) {
    if (fluid_synth_write_s16(s.synth, kBlock, block.data(), 0, 2, block.data(), 1, 2) != FLUID_OK)
      return WavRenderError::SynthFailed;
    samples.insert(samples.end(), block.begin(), block.end());
    if (progress && ++blocks % 256 == 0) {
      if (total <= 0) total = fluid_player_get_total_ticks(s.player);
      if (total > 0) progress(double(fluid_player_get_current_tick(s.player)) / total);
    }
  }
  for (int tail = 0; tail < kSampleRate; tail += kBlock) {
    if (fluid_synth_write_s16(s.synth, kBlock, block.data(), 0, 2, block.data(), 1, 2) != FLUID_OK)
      return WavRenderError::SynthFailed;
    samples.insert(samples.end(), block.begin(), block.end());
  }
  if (progress) progress(1.0);

  uint64_t dataBytes = uint64_t(samples.size()) * 2;
  if (dataBytes > 0xFFFFFFFFull - 36) return WavRenderError::WriteFailed;
  AtomicFile out(target);
  if (!out.Open()) return WavRenderError::WriteFailed;
  out.Stream() << WavHeader(dataBytes);
  std::string pcm;
  pcm.reserve(size_t(dataBytes));
  for (int16_t v : samples) PutLittleEndian(pcm, uint16_t(v), 2);
  out.Stream() << pcm;
  if (!out.Commit()) return WavRenderError::WriteFailed;
  return WavRenderError::None;
#endif
}

}  // namespace kvar
