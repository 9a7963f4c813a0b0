// The channel routing of a compile, read into pools of output channels.
#include "midi/channel_routing.h"

namespace kvar {

MidiChannelRouting MidiChannelRouting::FromTable(const int16_t table[kMidiChannels][4],
                                                 bool declared) {
  MidiChannelRouting routing;
  routing.declared = declared;
  auto range = [](const int16_t* row, std::vector<int>& pool) {
    // A zero, reversed or out-of-range row adds nothing, leaving the pool empty for the next
    // fallback; 9 to 11 gives 8 and 10.
    if (row[0] >= 1 && row[0] <= row[1] && row[1] <= kMidiChannels)
      for (int c = row[0]; c <= row[1]; ++c)
        if (c - 1 != kDrumChannel) pool.push_back(c - 1);
  };
  // Filled before the channel loop, which copies it as the last fallback.
  for (int o = 0; o < kMidiChannels; ++o)
    if (o != kDrumChannel) routing.melodic.push_back(o);
  for (int c = 0; c < kMidiChannels; ++c) {
    const int16_t* own = table[c];
    Channel& ch = routing.channels[c];
    int redirect = own[2];
    bool redirected = redirect >= 0 && redirect < kMidiChannels;
    ch.declared = own[0] >= 1 || redirected;
    ch.instrument = !declared ? 0 : redirected ? redirect : c;
    // Reads the target's raw row, so row order does not matter and a second redirection is not
    // followed.
    if (redirected) range(table[redirect], ch.pool);
    if (ch.pool.empty()) range(own, ch.pool);
    // Also catches a range of 10 to 10, so no pool stays empty.
    if (ch.pool.empty()) ch.pool = routing.melodic;
  }
  return routing;
}

}  // namespace kvar
