// Plays MIDI into a performance: a Standard MIDI File (the events of all
// tracks in time order, ties to the earlier track, then to file order), or
// a stream of messages one at a time as a live port delivers them. Either
// way each channel's notes play on the instrument its channel declaration
// routes it to, through one MidiInputPlayer, so that a file and a live
// port that carry the same messages play the same performance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/performance.h"
#include "midi/channel_routing.h"
#include "midi/midi_file.h"

namespace kvar {

// Told where the player is: the event it plays next, so that a writer can
// place what the engine reports before or instead of that event.
class MidiEventCursor {
 public:
  virtual ~MidiEventCursor() = default;
  virtual void AtEvent(size_t track, size_t index) = 0;
  // After the last event.
  virtual void AtEnd() = 0;
};

// The score time of a tick: ticks / (4 * ticks a quarter) whole notes.
inline ScoreTime MidiTickTime(uint64_t tick, int ticks_per_quarter) {
  return ScoreTime(static_cast<int64_t>(tick), int64_t(4) * ticks_per_quarter);
}

// The text of a meta event that types keys: "klangor key " and the keys,
// as the live run's recording keeps the keys typed during the run.
constexpr std::string_view kTypedKeysText = "klangor key ";

// Plays messages one at a time. A channel message of a played channel is
// offered to the MIDI input triggers (midi_in) before it acts; a note-on
// starts a note (velocity 0 ends one), a note-off ends the oldest
// sounding note of that key and channel, as a keyboard's voice allocation
// would (a key may be struck again before it is released). Notes are
// numbered in the order they start, from 0.
//
// The notes that sound are kept in a pool that grows as it needs, or,
// after LimitNotes(n), holds n and never allocates again: a note-on that
// finds n notes sounding is offered to the triggers but starts no note,
// and is counted (a live run plays in an audio callback, which may not
// allocate; its keyboard has far fewer keys than n).
class MidiInputPlayer {
 public:
  MidiInputPlayer(const MidiChannelRouting& routing, PerformanceInput& input);
  MidiInputPlayer(const MidiInputPlayer&) = delete;
  MidiInputPlayer& operator=(const MidiInputPlayer&) = delete;

  void LimitNotes(size_t notes);

  // Whether a message is played: a channel message of a channel the
  // routing plays. Others pass the performance by.
  bool Plays(ByteSpan message) const;

  enum class Result {
    NotPlayed,    // not a played channel message: nothing was played
    Played,       // offered to the triggers, and the note started or ended
    NoteRefused,  // a note-on beyond the limit: offered, but no note started
  };
  // Plays one whole message (its status byte first) at time.
  Result Play(ScoreTime time, ByteSpan message);

  // Types keys on instrument 0, as the keys of the command line are. A
  // "&" at the end of keys waits for the next key typed, which only the
  // active logic's instructions then see (keys typed one at a time come
  // in calls of their own).
  void TypeKeys(ScoreTime time, std::string_view keys);

  uint64_t NotesRefused() const { return refused_; }

 private:
  // The notes sounding on each channel and key, oldest first: a queue a
  // key, threaded through one pool of entries that a released note frees
  // for the next one, so that no key holds memory of its own.
  class HeldNotes {
   public:
    HeldNotes();
    void Reserve(size_t notes) { pool_.reserve(notes); }
    size_t Sounding() const { return sounding_; }
    void Push(int channel, int key, NoteId id);
    // The oldest note of the key, taken off its queue; false when none sounds.
    bool Pop(int channel, int key, NoteId& id);

   private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Entry {
      NoteId id;
      uint32_t next;
    };
    struct Queue {
      uint32_t first, last;
    };
    Queue queues_[kMidiChannels * 128];
    std::vector<Entry> pool_;
    uint32_t free_ = kNone;
    size_t sounding_ = 0;
  };

  const MidiChannelRouting& routing_;
  PerformanceInput& input_;
  HeldNotes sounding_;
  NoteId next_id_ = 0;
  size_t limit_ = SIZE_MAX;
  uint64_t refused_ = 0;
  bool logic_key_ = false;  // the last key typed was "&"
};

// Plays file into input through a MidiInputPlayer, with the file's keys
// typed at their times (meta text events kTypedKeysText). A note the file
// never releases is not released: what the engine would report then has
// no place in the file. cursor, when given, hears each event that plays
// (a played channel message, a text event that types keys) before it
// plays.
void PlayMidiFile(const MidiFile& file, const MidiChannelRouting& routing, PerformanceInput& input,
                  MidiEventCursor* cursor);

}  // namespace kvar
