// Audio: a Standard MIDI File rendered to a WAV file (44100 Hz, 16-bit
// stereo) by FluidSynth with a General MIDI sound font. The file played is
// the one with tuning messages, which FluidSynth follows, so the audio has
// the engine's exact pitches. FluidSynth is not linked: when the build
// found it, the renderer loads its library by name for each render, so runs
// that render nothing do not pay for loading it. A build without it, or a
// machine where the library cannot be loaded, fails with its own error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "files/atomic_file.h"

namespace kvar {

// The sound font of Debian's package fluid-soundfont-gm.
extern const char* const kDefaultSoundFont;
// The packages to name when rendering cannot be done: the development
// package for a build without FluidSynth, the library's package for a
// machine without the library.
extern const char* const kFluidSynthPackage;
extern const char* const kFluidSynthRuntimePackage;
extern const char* const kSoundFontPackage;
// The file name (soname) of the library loaded, as the build found it;
// empty when the build has no FluidSynth.
extern const char* const kFluidSynthLibrary;

enum class WavRenderError {
  None,
  NoFluidSynth,       // the build has no FluidSynth
  NoLibrary,          // the FluidSynth library or a function of it cannot be loaded
  NoSoundFont,        // the sound font file does not exist
  SoundFontNotAFile,  // a folder, FIFO, device or socket is at the sound font's name
  BadSoundFont,       // FluidSynth could not load it
  SynthFailed,        // FluidSynth refused the MIDI data or could not start
  TooManyTicks,       // the MIDI file has events past kMidiLastTick, which FluidSynth miscounts
  TooLong,            // the audio would be longer than a WAV file holds (kWavLongestFrames)
  WriteFailed,        // the WAV file could not be written
};

// The most frames (a sample of each channel) a WAV file holds: its sizes
// are 32-bit numbers, the RIFF chunk's 36 bytes more than the samples'.
// At 44,100 frames a second, 6 hours 45 minutes and 47 seconds.
constexpr uint64_t kWavLongestFrames = (0xFFFFFFFFull - 36) / 4;
constexpr int kWavSampleRate = 44100;

// What is at the name of a sound font.
enum class SoundFontKind { Missing, File, Folder, Fifo, Device, Socket };
SoundFontKind KindOfSoundFont(const std::string& sound_font);

// Whether this build can render audio.
bool WavRenderingAvailable();

// Called now and then with the share of the file rendered, 0..1.
using WavProgress = std::function<void(double done)>;

// The steps of 1/16384 semitone that the audio's tuning messages are
// raised by: FluidSynth takes every pitch to the whole cent below it, so
// half a cent more makes it the nearest (within 0.5 cent and the
// message's step). 82 steps are 0.5005 cent.
constexpr int32_t kAudioTuningOffset = 82;

// midi with every real-time single-note tuning change (universal sysex
// 7F .. 08 02, and 08 07 with its bank) raised by kAudioTuningOffset, for
// the synthesizer alone; a file that does not read is returned as it is.
std::string TuningForAudio(const std::string& midi);

// Renders midi (the bytes of a Standard MIDI File) with sound_font to
// target, through a temporary file that replaces target only when
// complete; the samples go to it as they are made, so the memory a render
// takes does not grow with its length. The sound ends a second after the
// last event, for the notes to die away. Its tuning messages are raised
// by half a cent first (TuningForAudio), so that every pitch sounds
// within 0.5 cent of its own. A file that plays longer than a
// WAV file holds is refused before it is rendered (or, should FluidSynth
// play it longer than its events say, when the limit is reached), as is
// one with events past kMidiLastTick. library is the FluidSynth library
// to load and longest_frames the limit; only tests name others. failure,
// when given, says where and why the WAV file could not be written
// (WriteFailed).
WavRenderError RenderMidiToWav(const std::string& midi, const std::string& sound_font,
                               const std::string& target, const WavProgress& progress,
                               const char* library = kFluidSynthLibrary,
                               uint64_t longest_frames = kWavLongestFrames,
                               WriteFailure* failure = nullptr);

// A renderer for many files: the library and the synthesizer with its
// sound font are loaded at the first render and kept for the next ones of
// the same sound font (a General MIDI font takes longer to load than a
// score to convert); the synthesizer is reset before each, so every file
// sounds as RenderMidiToWav renders it. One thread at a time.
class WavRenderer {
 public:
  WavRenderer();
  ~WavRenderer();
  WavRenderer(const WavRenderer&) = delete;
  WavRenderer& operator=(const WavRenderer&) = delete;
  // As RenderMidiToWav.
  WavRenderError Render(const std::string& midi, const std::string& sound_font,
                        const std::string& target, const WavProgress& progress,
                        const char* library = kFluidSynthLibrary,
                        uint64_t longest_frames = kWavLongestFrames,
                        WriteFailure* failure = nullptr);

 private:
  struct Loaded;
  std::unique_ptr<Loaded> loaded_;
};

}  // namespace kvar
