// The channel routing of a compile as both MIDI writers and the player read
// it.
#include "midi/channel_routing.h"

#include <gtest/gtest.h>

#include <string>

namespace kvar {
namespace {

// The channels a score's box plays on are its input channel's pool: the
// declared range of its redirection, else its own, never the drum channel;
// every melodic channel for an undeclared box or one beyond the 16.
TEST(MidiChannelRouting, TheChannelsOfABoxFollowTheChannelDeclarations) {
  int16_t channel_routing[kMidiChannels][4] = {};
  for (auto& row : channel_routing) {
    row[0] = row[1] = 0;
    row[2] = row[3] = -1;
  }
  auto set = [&channel_routing](int in, int von, int bis, int umleit) {
    channel_routing[in - 1][0] = von;
    channel_routing[in - 1][1] = bis;
    channel_routing[in - 1][2] = umleit - 1;
  };
  set(1, 1, 16, 0);   // MIDIKANAL 1 -> 1 - 16
  set(2, 3, 5, 0);    // 2 -> 3 - 5
  set(3, 9, 11, 0);   // 3 -> 9 - 11: around the drum channel
  set(4, 0, 0, 2);    // 4 -> [2]
  set(5, 6, 6, 3);    // 5 -> 6 [3]
  set(6, 10, 10, 0);  // 6 -> 10: only the drum channel
  set(7, 2, 2, 0);
  const struct {
    int box;
    const char* channels;  // 0-based
  } cases[] = {
      {0, "0 1 2 3 4 5 6 7 8 10 11 12 13 14 15"},
      {1, "2 3 4"},
      {2, "8 10"},
      {3, "2 3 4"},
      {4, "8 10"},
      {5, "0 1 2 3 4 5 6 7 8 10 11 12 13 14 15"},
      {6, "1"},
      {7, "0 1 2 3 4 5 6 7 8 10 11 12 13 14 15"},  // not declared
      {16, "0 1 2 3 4 5 6 7 8 10 11 12 13 14 15"},
      {-1, "0 1 2 3 4 5 6 7 8 10 11 12 13 14 15"},
  };
  MidiChannelRouting routing = MidiChannelRouting::FromTable(channel_routing, true);
  for (const auto& c : cases) {
    std::string text;
    for (int ch : routing.ChannelsOf(c.box)) text += (text.empty() ? "" : " ") + std::to_string(ch);
    EXPECT_EQ(text, c.channels) << "box " << c.box;
  }
}

// Without declarations (the table holds the default route 1 -> 1 - 16)
// every channel plays on instrument 0 and offers its messages to the
// triggers of instrument 0; the drum channel still plays nowhere. With
// the same route declared, channel n plays on instrument n - 1.
TEST(MidiChannelRouting, WithoutDeclarationsEveryChannelPlaysOnInstrument0) {
  int16_t table[kMidiChannels][4];
  for (auto& row : table) row[0] = row[1] = 0, row[2] = row[3] = -1;
  table[0][0] = 1, table[0][1] = 16;
  for (bool declared : {false, true}) {
    MidiChannelRouting routing = MidiChannelRouting::FromTable(table, declared);
    for (int c = 0; c < kMidiChannels; ++c) {
      EXPECT_EQ(routing.channels[c].instrument, declared ? c : 0) << c;
      EXPECT_EQ(routing.channels[c].pool, routing.melodic) << c;
      EXPECT_EQ(routing.TriggerStatus(uint8_t(0xB0 | c)), declared ? 0xB0 | c : 0xB0) << c;
    }
    EXPECT_FALSE(routing.Plays(kDrumChannel));
    EXPECT_EQ(routing.TriggerStatus(0xF0), 0xF0);
  }
}

}  // namespace
}  // namespace kvar
