// Audio: a Standard MIDI File rendered to a WAV file (44100 Hz, 16-bit
// stereo) by FluidSynth with a General MIDI sound font. The file played is
// the one with tuning messages, which FluidSynth follows, so the audio has
// the engine's exact pitches. FluidSynth is not linked: when the build
// found it, the renderer loads its library by name for each render, so runs
// that render nothing do not pay for loading it. A build without it, or a
// machine where the library cannot be loaded, fails with its own error.
#pragma once

#include <functional>
#include <string>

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
  NoFluidSynth,  // the build has no FluidSynth
  NoLibrary,     // the FluidSynth library or a function of it cannot be loaded
  NoSoundFont,   // the sound font file does not exist
  BadSoundFont,  // FluidSynth could not load it
  SynthFailed,   // FluidSynth refused the MIDI data or could not start
  WriteFailed,   // the WAV file could not be written
};

// Whether this build can render audio.
bool WavRenderingAvailable();

// Called now and then with the share of the file rendered, 0..1.
using WavProgress = std::function<void(double done)>;

// Renders midi (the bytes of a Standard MIDI File) with sound_font to
// target, through a temporary file that replaces target only when
// complete. The sound ends a second after the last event, for the notes
// to die away. library is the FluidSynth library to load; only tests name
// another one.
WavRenderError RenderMidiToWav(const std::string& midi, const std::string& sound_font,
                               const std::string& target, const WavProgress& progress,
                               const char* library = kFluidSynthLibrary);

}  // namespace kvar
