// Where the notes of each MIDI channel play, read once from the channel
// routing table the tuning program compiled to (its MIDI channel
// declarations): for each input channel the instrument of the engine that
// plays its notes and the pool of output channels its bent notes may take.
// A program that declares no MIDI channels has every channel but 10 play
// on instrument 0, so that one logic hears every note of a MIDI file (and
// its MIDI input triggers every channel message) and every channel is
// retuned; declared channels play where the declarations route them.
// The score's MIDI file reads the same pools for its boxes (box b plays as
// input channel b + 1 does), so both MIDI writers and the player take the
// routing from here alone.
#pragma once

#include <cstdint>
#include <vector>

#include "midi/midi_messages.h"

namespace kvar {

struct MidiChannelRouting {
  struct Channel {
    bool declared = false;  // the tuning program declares this input channel
    int instrument = 0;     // the instrument its notes play on
    std::vector<int> pool;  // output channels (0-based) its bent notes may use
  };
  Channel channels[kMidiChannels];
  // Every channel but the drum channel: the pool of a box outside 0 to 15.
  std::vector<int> melodic;
  // Whether the tuning program declared its MIDI channels.
  bool declared = true;

  // Channel 10 is played only when declared; its notes pass through as
  // they are otherwise, as drums have no pitch to retune.
  bool Plays(int channel) const { return channel != kDrumChannel || channels[channel].declared; }

  // The output channels the notes of instrument (a score's box) take: the
  // pool of the input channel of its number, every melodic channel for an
  // instrument outside 0 to 15.
  const std::vector<int>& ChannelsOf(int instrument) const {
    return instrument >= 0 && instrument < kMidiChannels ? channels[instrument].pool : melodic;
  }

  // From the compiled routing table, one row per input channel: lowest and
  // highest output channel (1-based, 0 when none is declared), the row of
  // the redirection (-1 none), unused. A channel plays on the instrument of
  // its redirection, else on its own (channel n on instrument n-1); its pool
  // is the declared output range of its redirection, else its own, else
  // every channel but 10. Channel 10 is in no pool. When declared is false
  // (the program declares no MIDI channels, the table holds the default
  // route), every channel plays on instrument 0 instead.
  static MidiChannelRouting FromTable(const int16_t table[kMidiChannels][4], bool declared);
  // The trigger status a channel message is offered to the MIDI input
  // triggers with: its own, but on the channel of instrument 0 when no
  // channels are declared (a trigger hears the instrument its channel
  // number names).
  uint8_t TriggerStatus(uint8_t status) const {
    return declared || status < 0x80 || status >= 0xF0 ? status : uint8_t(status & 0xF0);
  }
};

}  // namespace kvar
