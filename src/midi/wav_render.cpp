// The WAV renderer. FluidSynth's player is driven by the samples rendered
// (its timing source "sample"), not by the clock, so the render runs as
// fast as the machine goes and every run gives the same samples. Each
// block of samples goes to the temporary file as it is made, behind a
// RIFF header whose sizes are written over it at the end, when their
// number is known. How long the file plays is measured from its events
// before FluidSynth is started: one longer than a WAV file holds is
// refused at once rather than after hours of rendering, and the render
// stops should it reach the limit all the same.
//
// FluidSynth takes every pitch to the whole cent below it, so the file it
// is given has each real-time single-note tuning change raised by half a
// cent (TuningForAudio, on a copy: the MIDI files written stay exact), and
// it rounds instead: every pitch within 0.5 cent.
//
// FluidSynth's messages go nowhere (Kvar reports in its own words), and
// so do those of GLib, which the library FluidSynth reads sound fonts with
// (libinstpatch) prints its complaints about a damaged file through: its
// default handler is replaced while a render lasts.
//
// FluidSynth is opened with dlopen for each render and its handle closed
// when it ends: linked, it and the libraries it needs would be loaded by every run
// of kvar, which costs more than the rest of a small conversion. A
// WavRenderer keeps it open, and its synthesizer with the sound font
// loaded, for the renders of many files (a folder of scores). The
// library's name is the soname the build found, fixed at build time; its
// header gives the types of the functions, which are looked up once into
// a table when the library is opened.
#include "midi/wav_render.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "files/atomic_file.h"
#include "midi/midi_file.h"

#ifdef KVAR_HAVE_FLUIDSYNTH
#include <dlfcn.h>
#include <fluidsynth.h>
#endif

namespace kvar {

const char* const kDefaultSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

std::string TuningForAudio(const std::string& midi) {
  MidiFile file;
  MidiFileFault fault;
  if (!ReadMidiFile(midi, file, fault)) return midi;
  // The events refer to the file's own bytes, so each tuning is changed
  // where it stands, in its three bytes.
  std::string& bytes = file.bytes;
  for (const MidiTrack& track : file.tracks)
    for (const MidiEvent& e : track.events) {
      if (e.status != 0xF0 || e.store != 0 || e.length < 7) continue;
      const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data()) + e.data;
      if (d[0] != 0x7F || d[2] != 0x08 || (d[3] != 0x02 && d[3] != 0x07)) continue;
      size_t at = e.data + (d[3] == 0x02 ? 5 : 6);  // the count of keys
      const size_t end = size_t(e.data) + e.length;
      const int keys = uint8_t(bytes[at++]);
      for (int k = 0; k < keys && at + 4 <= end; ++k, at += 4) {
        const int32_t value = int32_t(uint8_t(bytes[at + 1])) << 14 |
                              int32_t(uint8_t(bytes[at + 2])) << 7 | uint8_t(bytes[at + 3]);
        if (value == 0x1FFFFF) continue;  // 7F 7F 7F: no change
        // The highest pitch a message states is 7F 7F 7E.
        const int32_t raised = std::min(value + kAudioTuningOffset, int32_t(0x1FFFFE));
        bytes[at + 1] = char(raised >> 14);
        bytes[at + 2] = char((raised >> 7) & 0x7F);
        bytes[at + 3] = char(raised & 0x7F);
      }
    }
  return std::move(file.bytes);
}
const char* const kFluidSynthPackage = "libfluidsynth-dev";
#ifdef KVAR_HAVE_FLUIDSYNTH
const char* const kFluidSynthRuntimePackage = KVAR_FLUIDSYNTH_RUNTIME_PACKAGE;
const char* const kFluidSynthLibrary = KVAR_FLUIDSYNTH_SONAME;
#else
const char* const kFluidSynthRuntimePackage = "";
const char* const kFluidSynthLibrary = "";
#endif
const char* const kSoundFontPackage = "fluid-soundfont-gm";

#ifdef KVAR_HAVE_FLUIDSYNTH
namespace {

constexpr int kSampleRate = kWavSampleRate;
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

// Every FluidSynth function the renderer calls.
#define KVAR_FLUIDSYNTH_FUNCTIONS(X) \
  X(fluid_set_log_function)          \
  X(new_fluid_settings)              \
  X(delete_fluid_settings)           \
  X(fluid_settings_setnum)           \
  X(fluid_settings_setstr)           \
  X(fluid_settings_setint)           \
  X(new_fluid_synth)                 \
  X(delete_fluid_synth)              \
  X(fluid_synth_sfload)              \
  X(fluid_synth_system_reset)        \
  X(fluid_synth_write_s16)           \
  X(new_fluid_player)                \
  X(delete_fluid_player)             \
  X(fluid_player_add_mem)            \
  X(fluid_player_play)               \
  X(fluid_player_get_status)         \
  X(fluid_player_get_total_ticks)    \
  X(fluid_player_get_current_tick)

// The FluidSynth library, open while one render lasts, with a pointer to
// each of its functions by the function's own name and type.
class FluidSynthLibrary {
 public:
  FluidSynthLibrary() = default;
  FluidSynthLibrary(const FluidSynthLibrary&) = delete;
  FluidSynthLibrary& operator=(const FluidSynthLibrary&) = delete;
  ~FluidSynthLibrary() {
    if (handle_) dlclose(handle_);
  }

  // Loads the library named and looks up each function; false when the
  // library or any function is missing. Every symbol is resolved now, so
  // that a broken library fails here rather than in the middle of a
  // render; local, so that its symbols serve no other library. Closing
  // leaves it mapped (NODELETE): libinstpatch, which FluidSynth needs,
  // registers its GObject types once per process in GLib, which stays; once
  // unloaded and loaded again it waits for that registration forever, so a
  // second render in one process would hang.
  bool Open(const char* name) {
    if (!name || !*name) return false;  // dlopen("") would give kvar itself
    handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) return false;
#define KVAR_LOOK_UP(function)                                                   \
  function = reinterpret_cast<decltype(&::function)>(dlsym(handle_, #function)); \
  if (!function) return false;
    KVAR_FLUIDSYNTH_FUNCTIONS(KVAR_LOOK_UP)
#undef KVAR_LOOK_UP
    // GLib is one of the libraries FluidSynth loaded; a build of FluidSynth
    // without it simply has no such function.
    g_log_set_default_handler =
        reinterpret_cast<SetLogHandler>(dlsym(handle_, "g_log_set_default_handler"));
    return true;
  }

  // GLib's handler of log messages (GLogFunc) and the function that sets
  // it, declared as GLib does; the GLib headers are no dependency of ours.
  using LogHandler = void (*)(const char* domain, int level, const char* message, void* data);
  using SetLogHandler = LogHandler (*)(LogHandler handler, void* data);
  SetLogHandler g_log_set_default_handler = nullptr;

#define KVAR_FUNCTION_POINTER(function) decltype(&::function) function = nullptr;
  KVAR_FLUIDSYNTH_FUNCTIONS(KVAR_FUNCTION_POINTER)
#undef KVAR_FUNCTION_POINTER

 private:
  void* handle_ = nullptr;
};

// GLib's log messages dropped while it lives, the handler before it
// restored at its end.
class QuietGLib {
 public:
  explicit QuietGLib(const FluidSynthLibrary& fluid) : fluid_(fluid) {
    if (fluid_.g_log_set_default_handler)
      before_ = fluid_.g_log_set_default_handler(&Drop, nullptr);
  }
  ~QuietGLib() {
    if (fluid_.g_log_set_default_handler && before_)
      fluid_.g_log_set_default_handler(before_, nullptr);
  }
  QuietGLib(const QuietGLib&) = delete;
  QuietGLib& operator=(const QuietGLib&) = delete;

 private:
  static void Drop(const char*, int, const char*, void*) {}
  const FluidSynthLibrary& fluid_;
  FluidSynthLibrary::LogHandler before_ = nullptr;
};

// A player of one file, deleted before the synthesizer it plays on.
struct Player {
  Player(const FluidSynthLibrary& library, fluid_synth_t* synth)
      : fluid(library), player(library.new_fluid_player(synth)) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player() {
    if (player) fluid.delete_fluid_player(player);
  }
  const FluidSynthLibrary& fluid;
  fluid_player_t* player;
};

}  // namespace
#endif

// The library and a synthesizer with its sound font, deleted in the order
// they depend on each other and before the library that made them is
// closed.
struct WavRenderer::Loaded {
#ifdef KVAR_HAVE_FLUIDSYNTH
  FluidSynthLibrary fluid;
  std::string library, sound_font;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  ~Loaded() {
    if (synth) fluid.delete_fluid_synth(synth);
    if (settings) fluid.delete_fluid_settings(settings);
  }
#endif
};

SoundFontKind KindOfSoundFont(const std::string& sound_font) {
  struct stat st;
  if (stat(sound_font.c_str(), &st) != 0) return SoundFontKind::Missing;
  if (S_ISREG(st.st_mode)) return SoundFontKind::File;
  if (S_ISDIR(st.st_mode)) return SoundFontKind::Folder;
  if (S_ISFIFO(st.st_mode)) return SoundFontKind::Fifo;
  if (S_ISSOCK(st.st_mode)) return SoundFontKind::Socket;
  return SoundFontKind::Device;
}

bool WavRenderingAvailable() {
#ifdef KVAR_HAVE_FLUIDSYNTH
  return true;
#else
  return false;
#endif
}

WavRenderError RenderMidiToWav(const std::string& midi, const std::string& sound_font,
                               const std::string& target, const WavProgress& progress,
                               const char* library, uint64_t longest_frames,
                               WriteFailure* failure) {
  return WavRenderer().Render(midi, sound_font, target, progress, library, longest_frames, failure);
}

WavRenderer::WavRenderer() = default;
WavRenderer::~WavRenderer() = default;

WavRenderError WavRenderer::Render(const std::string& midi, const std::string& sound_font,
                                   const std::string& target, const WavProgress& progress,
                                   const char* library, uint64_t longest_frames,
                                   WriteFailure* failure) {
#ifndef KVAR_HAVE_FLUIDSYNTH
  (void)midi, (void)sound_font, (void)target, (void)progress, (void)library, (void)longest_frames,
      (void)failure;
  return WavRenderError::NoFluidSynth;
#else
  const std::string libraryName = library ? library : "";
  if (loaded_ && loaded_->library != libraryName) loaded_.reset();
  if (!loaded_) {
    loaded_ = std::make_unique<Loaded>();
    loaded_->library = libraryName;
    if (!loaded_->fluid.Open(library)) {
      loaded_.reset();
      return WavRenderError::NoLibrary;
    }
  }
  FluidSynthLibrary& fluid = loaded_->fluid;
  SoundFontKind kind = KindOfSoundFont(sound_font);
  if (kind == SoundFontKind::Missing) return WavRenderError::NoSoundFont;
  if (kind != SoundFontKind::File) return WavRenderError::SoundFontNotAFile;
  // The samples a render makes after the last event: a second, in blocks.
  const uint64_t tailFrames = uint64_t((kSampleRate + kBlock - 1) / kBlock) * kBlock;
  MidiFileLength length;
  MidiFileFault fault;
  if (MeasureMidiFile(midi, length, fault)) {
    if (length.seconds * kSampleRate + double(tailFrames) > double(longest_frames))
      return WavRenderError::TooLong;
    if (length.last_tick > kMidiLastTick) return WavRenderError::TooManyTicks;
  }
  // FluidSynth's warnings would mix with Kvar's messages.
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
    fluid.fluid_set_log_function(level, nullptr, nullptr);
  QuietGLib quiet(fluid);
  if (loaded_->synth && loaded_->sound_font != sound_font) {
    fluid.delete_fluid_synth(loaded_->synth);
    loaded_->synth = nullptr;
  }
  if (!loaded_->settings) {
    loaded_->settings = fluid.new_fluid_settings();
    if (!loaded_->settings) return WavRenderError::SynthFailed;
    fluid.fluid_settings_setnum(loaded_->settings, "synth.sample-rate", kSampleRate);
    fluid.fluid_settings_setstr(loaded_->settings, "player.timing-source", "sample");
    fluid.fluid_settings_setint(loaded_->settings, "synth.lock-memory", 0);
  }
  if (loaded_->synth) {
    // The sound font stays; voices, controllers and effects start afresh.
    fluid.fluid_synth_system_reset(loaded_->synth);
  } else {
    loaded_->synth = fluid.new_fluid_synth(loaded_->settings);
    if (!loaded_->synth) return WavRenderError::SynthFailed;
    if (fluid.fluid_synth_sfload(loaded_->synth, sound_font.c_str(), 1) == FLUID_FAILED) {
      fluid.delete_fluid_synth(loaded_->synth);
      loaded_->synth = nullptr;
      return WavRenderError::BadSoundFont;
    }
    loaded_->sound_font = sound_font;
  }
  fluid_synth_t* synth = loaded_->synth;
  Player p(fluid, synth);
  if (!p.player) return WavRenderError::SynthFailed;
  const std::string tuned = TuningForAudio(midi);
  if (fluid.fluid_player_add_mem(p.player, tuned.data(), tuned.size()) != FLUID_OK ||
      fluid.fluid_player_play(p.player) != FLUID_OK)
    return WavRenderError::SynthFailed;

  AtomicFile out(target);
  // A write that failed: its reason, from the temporary file, which goes.
  auto writeFailed = [&]() {
    if (out.Failure().step == WriteStep::None) out.Commit();
    if (failure) *failure = out.Failure();
    return WavRenderError::WriteFailed;
  };
  if (!out.Open()) return writeFailed();
  out.Stream() << WavHeader(0);  // its sizes are written over it at the end
  std::vector<int16_t> block(kBlock * kChannels);
  std::string pcm;
  pcm.reserve(block.size() * 2);
  uint64_t frames = 0;
  // Renders one block into the file; an error, or None.
  auto render = [&]() {
    if (frames + kBlock > longest_frames) return WavRenderError::TooLong;
    if (fluid.fluid_synth_write_s16(synth, kBlock, block.data(), 0, 2, block.data(), 1, 2) !=
        FLUID_OK)
      return WavRenderError::SynthFailed;
    pcm.clear();
    for (int16_t v : block) PutLittleEndian(pcm, uint16_t(v), 2);
    out.Stream().write(pcm.data(), std::streamsize(pcm.size()));
    frames += kBlock;
    // A full disk ends the render, rather than hours of it written nowhere.
    return out.Stream().good() ? WavRenderError::None : WavRenderError::WriteFailed;
  };
  int total = 0;
  int blocks = 0;
  while (fluid.fluid_player_get_status(p.player) == FLUID_PLAYER_PLAYING) {
    WavRenderError error = render();
    if (error == WavRenderError::WriteFailed) return writeFailed();
    if (error != WavRenderError::None) return error;
    if (progress && ++blocks % 256 == 0) {
      if (total <= 0) total = fluid.fluid_player_get_total_ticks(p.player);
      if (total > 0) progress(double(fluid.fluid_player_get_current_tick(p.player)) / total);
    }
  }
  for (uint64_t tail = 0; tail < tailFrames; tail += kBlock) {
    WavRenderError error = render();
    if (error == WavRenderError::WriteFailed) return writeFailed();
    if (error != WavRenderError::None) return error;
  }
  if (progress) progress(1.0);
  if (!out.WriteAt(0, WavHeader(frames * kChannels * 2)) || !out.Commit()) return writeFailed();
  return WavRenderError::None;
#endif
}

}  // namespace kvar
