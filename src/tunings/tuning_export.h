// A tone system written in the tuning formats synthesizers and other
// programs read: a Scala scale with its keyboard mapping (.scl and .kbm),
// an AnaMark tuning (.tun), Ableton's extended Scala scale (.ascl) and a
// MIDI Tuning Standard bulk tuning dump (.syx). Each writer turns the
// tone system's run-time form (the exact pitch of every key) into the
// bytes of its files; naming and writing the files is the caller's.
//
// The formats differ in what they can say. A Scala scale with its mapping
// says everything a tone system holds: the scale over one period, the keys
// without tone as "x". An .ascl has no mapping (its notes lie on
// consecutive keys) and a .tun and a bulk dump tune the 128 MIDI keys one
// by one; none of them can say that a key has no tone, so such keys are
// written at an equal-tempered pitch and listed for a warning. A bulk dump
// holds pitches from MIDI key 0 to just below key 128 only; a key beyond
// is written at the nearest it holds and listed too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/retuning_tables.h"

namespace kvar {

enum class TuningFormat { Scala, AnaMark, Ableton, MidiTuning };
constexpr int kTuningFormatCount = 4;

// The format's name as /export= takes it, which is also the extension of
// its file: "scl" (with its "kbm"), "tun", "ascl", "syx".
const char* TuningFormatName(TuningFormat format);
// The format of that name (in any case); false for none.
bool TuningFormatOfName(const std::string& name, TuningFormat& format);

// What is written: a tone system with its name and where it comes from.
struct ToneSystemExport {
  std::string name;    // the tone system's name, as the tables show it
  std::string origin;  // the file it comes from, for the description line
  ToneSystem tones{};
  // The names of its tones by position ("" for none), for the note names
  // of an .ascl; positions beyond the list are named by their number.
  std::vector<std::string> toneNames;
  int program = 0;  // the tuning program of a bulk dump, 0..127
};

// Why a tone system could not be written in a format.
enum class ExportRefusal {
  None,
  PeriodNotAbove0,    // a Scala scale (.scl, .ascl) repeats upwards only
  NoTone,             // no key has a tone
  ProgramOutOfRange,  // a bulk dump has tuning programs 0 to 127 only
};

struct ExportedFile {
  std::string extension;  // "scl", "kbm", "tun", "ascl", "syx"
  std::string bytes;
};

struct TuningExport {
  ExportRefusal refusal = ExportRefusal::None;
  std::vector<ExportedFile> files;  // .scl and .kbm, or the one file
  // MIDI keys without tone, written at an equal-tempered pitch.
  std::vector<int> keysWithoutTone;
  // MIDI keys whose pitch the format cannot hold, written at the nearest.
  std::vector<int> keysOutOfRange;
};

// The files of the tone system in the format.
TuningExport ExportToneSystem(const ToneSystemExport& source, TuningFormat format);

// The exact pitch of key in ts (units of 1/2^24 semitone, key 69 being
// 440 Hz): false when the key's place has no tone. Unlike
// exact_pitch_of_key this tells a tone at pitch 0 (key 0 of equal
// temperament) from no tone.
bool KeyPitch(const ToneSystem& ts, int key, int64_t& pitch);

// Keys for a message, runs of three and more as ranges: "0-11, 13, 15".
std::string KeyList(const std::vector<int>& keys);

}  // namespace kvar
