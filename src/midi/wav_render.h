// Audio: a Standard MIDI File rendered to a WAV file (44100 Hz, 16-bit
// stereo) by FluidSynth with a General MIDI sound font. The file played is
// the one with tuning messages, which FluidSynth follows, so the audio has
// the engine's exact pitches. FluidSynth is linked only when the build found
// it; without it rendering fails with its own error.
#pragma once

#include <functional>
#include <string>

namespace kvar {

// The sound font of Debian's package fluid-soundfont-gm.
extern const char* const kDefaultSoundFont;
// The packages to name when rendering cannot be done.
extern const char* const kFluidSynthPackage;
extern const char* const kSoundFontPackage;

enum class WavRenderError {
  None,
  NoFluidSynth,  // the build has no FluidSynth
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
// to die away.
WavRenderError RenderMidiToWav(const std::string& midi, const std::string& sound_font,
                               const std::string& target, const WavProgress& progress);

}  // namespace kvar
