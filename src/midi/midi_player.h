// Plays a Standard MIDI File into a performance: the events of all tracks
// in time order (ties go to the earlier track, then to file order), each
// channel's notes on the instrument its channel declaration routes it to.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Plays file into input. Every channel message of a played channel is
// offered to the MIDI input triggers (midi_in) before it acts; a note-on
// starts a note (velocity 0 ends one), a note-off ends the oldest sounding
// note of that key and channel. A note the file never releases is not
// released: what the engine would report then has no place in the file.
// cursor, when given, hears each event before it plays.
void PlayMidiFile(const MidiFile& file, const MidiChannelRouting& routing, PerformanceInput& input,
                  MidiEventCursor* cursor);

}  // namespace kvar
