// Plays a Standard MIDI File into a performance: the events of all tracks
// in time order (ties go to the earlier track, then to file order), each
// channel's notes on the instrument its channel declaration routes it to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/performance.h"
#include "midi/midi_file.h"

namespace kvar {

constexpr int kMidiChannels = 16;
constexpr int kDrumChannel = 9;  // channel 10, 0-based

// Where the notes of each input channel (0-based) play, as the tuning
// program's MIDI channel declarations say.
struct MidiChannelRouting {
  struct Channel {
    bool declared = false;  // the tuning program declares this input channel
    int instrument = 0;     // the instrument its notes play on
    std::vector<int> pool;  // output channels (0-based) its bent notes may use
  };
  Channel channels[kMidiChannels];

  // Channel 10 is played only when declared; its notes pass through as
  // they are otherwise, as drums have no pitch to retune.
  bool plays(int channel) const { return channel != kDrumChannel || channels[channel].declared; }

  // From the compiled routing table, one row per input channel: lowest and
  // highest output channel (1-based, 0 when none is declared), the row of
  // the redirection (-1 none), unused. A channel plays on the instrument of
  // its redirection, else on its own (channel n on instrument n-1); its pool
  // is the declared output range of its redirection, else its own, else
  // every channel but 10. Channel 10 is in no pool.
  static MidiChannelRouting FromTable(const int16_t table[kMidiChannels][4]);
};

// Told where the player is: the event it plays next, so that a writer can
// place what the engine reports before or instead of that event.
class MidiEventCursor {
 public:
  virtual ~MidiEventCursor() = default;
  virtual void at_event(size_t track, size_t index) = 0;
  // After the last event.
  virtual void at_end() = 0;
};

// The score time of a tick: ticks / (4 * ticks a quarter) whole notes.
inline ScoreTime MidiTickTime(uint64_t tick, int ticks_per_quarter) {
  return ScoreTime(static_cast<int64_t>(tick), int64_t(4) * ticks_per_quarter);
}

// Plays file into input. Every channel message of a played channel is
// offered to the MIDI input triggers (midi_in) before it acts; a note-on
// starts a note (velocity 0 ends one), a note-off ends the oldest sounding
// note of that key and channel. A note the file never releases is not
// released: what the engine would report then has no place in the file.
// cursor, when given, hears each event before it plays.
void PlayMidiFile(const MidiFile& file, const MidiChannelRouting& routing, PerformanceInput& input,
                  MidiEventCursor* cursor);

}  // namespace kvar
