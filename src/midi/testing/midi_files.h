// Test support for MIDI files, for the tests and the fuzzers only:
// building small files byte by byte, a performance input that records what
// it is played, and a decoder that reads the pitch of every note back from
// a written file (its tuning messages or its pitch bend), written apart
// from the writers so that the two check each other.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/performance.h"
#include "midi/midi_file.h"

namespace kvar {
namespace miditest {

// The four and two bytes of v, most significant first.
std::string Be32(uint32_t v);
std::string Be16(uint32_t v);

// A file of the given format and division with these track bodies (the
// bytes inside each MTrk chunk).
std::string Smf(int format, int tpq, const std::vector<std::string>& tracks);

std::string Bytes(std::initializer_list<int> bytes);

// The End of Track meta event at delta 0.
extern const std::string kEnd;

std::string ReadAll(const std::string& path);

// What a reader played, one line a call.
class RecordingInput : public PerformanceInput {
 public:
  std::vector<std::string> calls;
  static std::string T(ScoreTime t) {
    return std::to_string(t.numerator()) + "/" + std::to_string(t.denominator());
  }
  void type_keys(ScoreTime time, int instrument, std::string_view keys) override {
    calls.push_back(T(time) + " keys " + std::to_string(instrument) + " " + std::string(keys));
  }
  void note_on(ScoreTime time, NoteId id, int instrument, int key, int velocity) override {
    calls.push_back(T(time) + " on " + std::to_string(id) + " i" + std::to_string(instrument) +
                    " k" + std::to_string(key) + " v" + std::to_string(velocity));
  }
  void note_off(ScoreTime time, NoteId id) override {
    calls.push_back(T(time) + " off " + std::to_string(id));
  }
  void midi_in(ScoreTime time, ByteSpan bytes) override {
    std::string s = T(time) + " in";
    char hex[4];
    for (uint8_t b : bytes) std::snprintf(hex, sizeof hex, " %02X", b), s += hex;
    calls.push_back(s);
  }
};

// A note's pitch as a synthesizer would play the file: at its start and
// after every tuning message or bend that moves it while it sounds.
struct SoundingPitch {
  uint64_t tick;
  int channel;
  int key;
  double semitones;
  bool operator<(const SoundingPitch& o) const {
    return std::tie(tick, channel, key, semitones) <
           std::tie(o.tick, o.channel, o.key, o.semitones);
  }
};

// Passes the engine's reports on to a writer and keeps every pitch a note
// takes, as a synthesizer should play it: silent notes are left out, a
// pitch beyond keys 0..127 is at the nearest end, and a re-pitch to the
// pitch a note already has is no change. So is a re-pitch by less than
// the writer can tell: resolution is its step in semitones (1/16384 for
// tuning messages), and pitches are compared in whole steps.
class PitchRecorder : public PerformanceListener {
 public:
  PitchRecorder(PerformanceListener& next, int ticks_per_quarter, double resolution = 1.0 / 16384)
      : next_(next), tpq_(ticks_per_quarter), resolution_(resolution) {}
  std::vector<SoundingPitch> pitches;
  int sounded = 0;  // notes started at a pitch

  void note_started(ScoreTime time, NoteId id, int instrument, int key, Pitch pitch) override {
    next_.note_started(time, id, instrument, key, pitch);
    if (pitch.silent) return;
    ++sounded;
    Record(time, id, pitch);
  }
  void note_retuned(ScoreTime time, NoteId id, Pitch pitch) override {
    next_.note_retuned(time, id, pitch);
    if (!pitch.silent && last_.count(id)) Record(time, id, pitch);
  }
  void note_ended(ScoreTime time, NoteId id) override {
    next_.note_ended(time, id);
    last_.erase(id);
  }
  void action_executed(ScoreTime time, int instrument, std::string_view name) override {
    next_.action_executed(time, instrument, name);
  }
  void tone_system_changed(ScoreTime time, int instrument, const ToneSystem& tones) override {
    next_.tone_system_changed(time, instrument, tones);
  }
  void midi_out(ScoreTime time, int instrument, ByteSpan bytes) override {
    next_.midi_out(time, instrument, bytes);
  }

 private:
  void Record(ScoreTime time, NoteId id, Pitch pitch) {
    double semitones = std::min(127.0, std::max(0.0, pitch.semitones()));
    long long steps = std::llround(semitones / resolution_);
    auto it = last_.find(id);
    if (it != last_.end() && it->second == steps) return;
    last_[id] = steps;
    uint64_t tick = uint64_t(time.numerator() * 4 * tpq_ / time.denominator());
    pitches.push_back({tick, 0, 0, semitones});
  }
  PerformanceListener& next_;
  int tpq_;
  double resolution_;
  std::map<NoteId, long long> last_;
};

// Plays a written file as a synthesizer that follows real-time single-note
// tuning changes (device 7F, bank 0) and tuning program selection (RPN 3)
// and bends by RPN 0 would. Notes of a channel that selected no tuning
// program sound in equal temperament. Without bends, pitch bend is left
// out: the tuning of a file with tuning messages, apart from the player's
// own bending.
std::vector<SoundingPitch> DecodePitches(const MidiFile& f, bool bends = true);

// Whether the pitches are the same, by tick and pitch within tolerance
// (channels and keys are left out: a bent note moves to another).
bool SamePitches(std::vector<SoundingPitch> a, std::vector<SoundingPitch> b, double tolerance,
                 std::string* why = nullptr);

}  // namespace miditest
}  // namespace kvar
