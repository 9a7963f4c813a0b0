// The output device of the conversion: turns the notes the retuning engine
// reports into retuned notes of the output score. Each note goes to the
// write head of the voice it was read from (CurrentId); its written key is
// the nearest semitone of its pitch in the tone system in force, and the
// remaining deviation goes into an \alter range. When a tone system changes
// while notes sound, every sounding note of that instrument whose pitch
// changes is ended and continued in a tied piece that carries the new
// deviation.
#pragma once

#include <climits>
#include <cstdint>

#include "writers/out_device.h"
#include "guido/frac.h"
#include "guido/token_tree.h"
#include "heads/write_heads.h"

namespace kvar {

// The identifier of the read head whose token is being handled, and that
// token's separator text. The translation loop sets both before it hands a
// token to the engine or to the device; the device reads them while the
// engine answers that call. CurrentId is initially the empty identifier.
extern VoiceId CurrentId;
extern const char* CurrentSep;

// The deviations rounded to six decimals of the last remainders met, found
// by a hash of the remainder: a score sounds the same few pitches over and
// over, and the rounding's floating-point steps (a division most of all)
// are the longest part of the walk over the sounding notes at every
// retuning. A remainder lies within +-2^23, so INT32_MIN marks an empty
// entry.
class DeviationCache {
 public:
  double Deviation(int32_t rest);

 private:
  struct Entry {
    int32_t Rest = INT32_MIN;
    double Pitch = 0;
  };
  Entry Entries[1024];
};

// The written key of taste in tonsystem and its deviation in semitones
// (between -0.5 and +0.5, rounded to six decimals); a silent key gives
// NoKey (-32000) and 0. With exact, also the pitch itself in semitones,
// unrounded (0 for a silent key). The cache, if given, saves the rounding
// of deviations met before; the result is the same.
void GetKeyPitch(int taste, const ToneSystem& tonsystem, int& key, double& pitch,
                 double* exact = nullptr, DeviationCache* cache = nullptr);

// Pitches closer than this (a millionth of a semitone) are the same pitch to
// re-pitching: a sounding note is not split for such a move.
constexpr double PitchUnchanged = 1e-6;

class OutGis : public OutDevice {
 public:
  // The root write head (owned) with identifier id; the output score is its
  // chain, Head->Data, which the device does not own.
  GisWriteHead* Head;

  explicit OutGis(const char* id);
  ~OutGis() override;
  OutGis(const OutGis&) = delete;
  OutGis& operator=(const OutGis&) = delete;

  void Open() override;
  void Close() override;
  void note_on(int16_t instr, const ToneSystem* tonsys, int16_t taste, int16_t velo) override;
  void note_off(int16_t instr, int16_t taste, int16_t velo) override;
  void notes_correct(int16_t instr, const ToneSystem* tonsys) override;
  void Gis(GisToken* token, char turn) override;
  void AddTime(frac time) override;
  // A rest of the input in the current voice, with its separator: the
  // comments in it go with the rest that writes its time.
  void RestComment(const char* sep);

 private:
  DeviationCache Deviations;
};

}  // namespace kvar
