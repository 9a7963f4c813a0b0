// The engine's face to the score formats. A reader turns its document into
// a performance, a time-ordered stream of note starts and ends, typed keys
// and MIDI bytes, and plays it into a PerformanceInput. The Performance (the
// engine's implementation of that interface) plays it on the instruments
// and reports to a PerformanceListener, for every note the reader numbered,
// the pitch it starts at and every pitch a retuning gives it while it
// sounds; also the actions executed and the bytes of MIDIOUT actions. A
// writer implements the listener and applies the reports to its own
// document: splitting a note into tied pieces, spelling, alterations, bends
// or tuning messages are the writer's business; the engine's is only which
// pitch sounds when.
//
// The engine knows no score format. Times are the reader's score times,
// passed through unchanged to the listener, so every writer sees the same
// clock as the reader that fed the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/score_time.h"

namespace kvar {

struct ToneSystem;  // a tone system in run-time form (compiler/retuning_tables.h)

// A reader's number for one sounding note, unique within a performance; the
// reports name the note by it.
using NoteId = uint32_t;

// A pitch as the engine computes it: exact, in units of 1/2^24 semitone on
// the key-number scale (69 semitones = 440 Hz), or silent when the note's
// key has no tone in the tone system in force.
struct Pitch {
  static constexpr int64_t kUnitsPerSemitone = int64_t(1) << 24;
  bool silent = true;
  int64_t units = 0;
  double semitones() const { return static_cast<double>(units) / kUnitsPerSemitone; }
  bool operator==(const Pitch& p) const { return silent == p.silent && units == p.units; }
  bool operator!=(const Pitch& p) const { return !(*this == p); }
};

// The notes of a performance that sound nothing because the tone of their
// key would have left the engine's 32-bit pitch scale (128 semitones either
// side of key 0): how many, and when the first of them started or fell
// silent. Their writers got them as silent pitches.
struct NotesOutOfRange {
  int64_t count = 0;
  ScoreTime first;
};

// Bytes that belong to the caller, lent for the length of one call: a MIDI
// message, the bytes of a MIDIOUT action. A view, so that a caller that
// may not allocate (the live run's audio callback) hands on what it has
// where it has it; a std::vector converts to it.
class ByteSpan {
 public:
  constexpr ByteSpan() = default;
  constexpr ByteSpan(const uint8_t* bytes, size_t count) : data_(bytes), size_(count) {}
  ByteSpan(const std::vector<uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t operator[](size_t i) const { return data_[i]; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// What a reader plays. Calls come in time order (times never decrease).
// The texts and bytes handed in are the caller's and are read during the
// call only.
class PerformanceInput {
 public:
  virtual ~PerformanceInput() = default;
  // The key string is typed on instrument, as on a computer keyboard ("&"
  // before a character: only the active logic's instructions see it).
  virtual void type_keys(ScoreTime time, int instrument, std::string_view keys) = 0;
  // Note id starts on instrument (0..15; another number plays unretuned) at
  // key (the key-number scale, c0 = 60) with velocity (0..127).
  virtual void note_on(ScoreTime time, NoteId id, int instrument, int key, int velocity) = 0;
  // Note id ends; a note never started is ignored.
  virtual void note_off(ScoreTime time, NoteId id) = 0;
  // Raw MIDI input bytes, for the MIDI input triggers of the logics.
  virtual void midi_in(ScoreTime time, ByteSpan bytes) = 0;
};

// What the engine reports. Every call of a PerformanceInput yields its
// reports before it returns.
class PerformanceListener {
 public:
  virtual ~PerformanceListener() = default;
  // Note id starts sounding at pitch. instrument and key are the reader's.
  virtual void note_started(ScoreTime time, NoteId id, int instrument, int key, Pitch pitch) = 0;
  // The tone system of the note's instrument changed while it sounds: it
  // sounds at pitch from time on. Reported for every sounding note of that
  // instrument, also when its pitch stayed the same, so that a writer that
  // keeps chords together can split them all. A note that is silent (its
  // key has no tone) stays silent and is not reported again.
  virtual void note_retuned(ScoreTime time, NoteId id, Pitch pitch) = 0;
  // Note id is released.
  virtual void note_ended(ScoreTime time, NoteId id) = 0;
  // False for a listener whose three note reports do nothing: a fan-out
  // then does not call it for every note (a score has millions).
  virtual bool hears_notes() const { return true; }
  // The logic of instrument executed the action called name (the run log).
  // name is the action's name in the compiled tables, valid as long as
  // they are.
  virtual void action_executed(ScoreTime time, int instrument, std::string_view name) {
    (void)time, (void)instrument, (void)name;
  }
  // After the actions of one trigger: the tone system instrument plays in now.
  virtual void tone_system_changed(ScoreTime time, int instrument, const ToneSystem& tones) {
    (void)time, (void)instrument, (void)tones;
  }
  // The bytes of a MIDIOUT action of instrument, sent at time; lent for
  // the call.
  virtual void midi_out(ScoreTime time, int instrument, ByteSpan bytes) {
    (void)time, (void)instrument, (void)bytes;
  }
};

}  // namespace kvar
