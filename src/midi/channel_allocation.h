// Which output channel a note sounds on: the one rule of every MIDI writer
// that chooses channels (the MIDI file of a score's performance, a MIDI
// file retuned in pitch bend or as an MPE zone, a live port).
//
// A channel carries one pitch setting, which all its notes share: in pitch
// bend (and MPE) its bend, with tuning messages the tuning program it has
// selected, whose keys single-note tuning changes tune one by one. So the
// two ways differ only in when notes share a channel:
//
// - A bend moves every note of its channel, so a note takes a channel that
//   sounds nothing while there is one: of those, one that carries what the
//   note needs besides (its owner: the programs and controllers of its input
//   channel, or its program) at the bend it needs, then one that carries
//   its owner, then the one released longest ago, so that a released note
//   rings out before its channel is bent for another (an MPE zone's
//   members carry no owner: the one released longest ago).
// - A tuning message tunes one key of a program, so notes of one program
//   share a channel whenever their keys differ, and take as few channels as
//   they need: the note joins the first channel of the pool that has its
//   program (and owner) and does not sound its key, one that sounds notes
//   before an idle one; else an idle channel selects its program, as above.
//   The same key at two pitches at once takes another channel or program:
//   a program's key sounding on any channel is not tuned to another pitch.
//
// When no channel is left, the note shares the channel whose pitch for its
// key is nearest its own (a bend that agrees within one bend step agrees),
// never one that already sounds its key unless every channel does; the
// writer counts such notes for its warning. Nothing is dropped.
//
// The state is a few fixed tables: nothing is allocated after the
// allocation is made, so a live port's process callback may use it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/score_time.h"
#include "midi/midi_messages.h"

namespace kvar {

// The notes a writer had to put on a channel with other notes because no
// channel was left for them (see ChannelAllocation::Choice::shared): how
// many, when the first was, and how far the farthest of them sounds from
// its pitch.
struct SharedChannelNotes {
  uint64_t count = 0;
  ScoreTime first;          // the time of the first
  uint64_t first_tick = 0;  // ... in ticks, for a MIDI file's writer
  double largest_cents = 0;
  void Add(ScoreTime time, uint64_t tick, double cents) {
    if (count++ == 0) first = time, first_tick = tick;
    if (cents > largest_cents) largest_cents = cents;
  }
};

class ChannelAllocation {
 public:
  enum class Setting { Bend, TuningProgram };
  // The tuning programs whose keys are tracked (a box's program is its
  // number); a note of another program counts as equal-tempered.
  static constexpr int kTrackedPrograms = kMidiChannels;

  explicit ChannelAllocation(Setting setting);

  struct Choice {
    int channel = -1;
    // No channel was left: the note shares one with notes at another
    // setting (or of its own key); the writer counts it.
    bool shared = false;
    // The channel sounds nothing: it takes the note's setting (the writer
    // sends the bend or selects the program).
    bool idle = false;
    // How far the channel's pitch for the key is from the note's: bend
    // steps, or steps of 1/16384 semitone of a tuning. 0 unless shared.
    int64_t distance = 0;
  };

  // The channel of pool (not empty) for a note struck on key (0..127) that
  // needs setting `want` (a bend value; with tuning programs the program,
  // whose key is then to be tuned to `value`, in steps of 1/16384
  // semitone). owner is what the channel must carry besides, -1 nothing.
  Choice Choose(const std::vector<int>& pool, int key, int want, int32_t value, int owner) const;

  // A note starts on channel at key; owner (when not -1) becomes the
  // channel's.
  void Start(int channel, int key, int owner);
  // A note on channel at key ends; true when no other note sounds that key
  // there, so that its note-off is due.
  bool End(int channel, int key);

  // The setting the channel has: its bend (kBendCentre at the start), or
  // its tuning program (-1 none selected).
  int SettingOf(int channel) const { return setting_[channel]; }
  void SetSetting(int channel, int setting) { setting_[channel] = setting; }
  int OwnerOf(int channel) const { return owner_[channel]; }
  void SetOwner(int channel, int owner) { owner_[channel] = owner; }
  int Sounding(int channel) const { return int(sounding_[channel]); }
  bool SoundsKey(int channel, int key) const { return keys_[channel][key] > 0; }

  // Tuning programs: the tuning of a program's key, in steps of 1/16384
  // semitone (equal temperament until it is tuned); Tune sets it and tells
  // whether it changed, so that a tuning message is due (always for a
  // program that is not tracked).
  int32_t TuningOf(int program, int key) const;
  bool Tune(int program, int key, int32_t value);

 private:
  // Whether the key of program may be tuned to value: no note sounds it,
  // or it is tuned so already.
  bool Tunable(int program, int key, int32_t value) const;
  // The pitch distance of a channel for a note, as Choice::distance.
  int64_t Distance(int channel, int key, int want, int32_t value) const;

  const Setting kind_;
  uint32_t keys_[kMidiChannels][128] = {};  // notes sounding, by channel and key
  uint32_t sounding_[kMidiChannels] = {};
  int setting_[kMidiChannels];
  int owner_[kMidiChannels];
  uint64_t released_at_[kMidiChannels] = {};  // when its last note ended
  uint64_t releases_ = 0;
  int32_t tuned_[kTrackedPrograms][128];  // -1: never tuned
};

}  // namespace kvar
