// The channel allocation's choices, one table of situations per way of
// tuning: which channel a note takes, and when it has to share.
#include "midi/channel_allocation.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvar {
namespace {

// Channels 0 to 2 sound a note each at these bends (key 60 + channel);
// then a note of key `key` at bend `want` comes. The pool is 0 to 2.
TEST(ChannelAllocation, WithBendsANoteSharesTheNearestBendButNeverItsKey) {
  const struct {
    const char* what;
    std::vector<int> bends;  // of the channels, each sounding (empty: nothing sounds)
    int key, want;
    int channel;
    bool shared;
  } cases[] = {
      {"an idle channel", {}, 70, 9000, 0, false},
      {"the nearest bend", {8000, 8600, 9000}, 70, 8700, 1, true},
      {"within one bend step agrees", {8000, 8701, 8699}, 70, 8700, 1, true},
      {"not the channel sounding its key", {8000, 8700, 9000}, 61, 8700, 2, true},
  };
  const std::vector<int> pool = {0, 1, 2};
  for (const auto& c : cases) {
    ChannelAllocation channels(ChannelAllocation::Setting::Bend);
    for (size_t ch = 0; ch < c.bends.size(); ++ch) {
      channels.SetSetting(int(ch), c.bends[ch]);
      channels.Start(int(ch), 60 + int(ch), -1);
    }
    ChannelAllocation::Choice choice = channels.Choose(pool, c.key, c.want, 0, -1);
    EXPECT_EQ(choice.channel, c.channel) << c.what;
    EXPECT_EQ(choice.shared, c.shared) << c.what;
  }
}

// With tuning programs, notes of one program share its channel while their
// keys differ; the same key twice takes another channel; a released
// channel is taken again the one released longest ago first.
TEST(ChannelAllocation, WithTuningProgramsNotesTakeAsFewChannelsAsTheyNeed) {
  ChannelAllocation channels(ChannelAllocation::Setting::TuningProgram);
  const std::vector<int> pool = {0, 1, 2};
  auto strike = [&](int key, int program) {
    ChannelAllocation::Choice choice = channels.Choose(pool, key, program, key << 14, -1);
    if (choice.idle) channels.SetSetting(choice.channel, program);
    channels.Tune(program, key, key << 14);
    channels.Start(choice.channel, key, -1);
    return choice.channel;
  };
  EXPECT_EQ(strike(60, 0), 0);
  EXPECT_EQ(strike(64, 0), 0);
  EXPECT_EQ(strike(67, 0), 0);
  EXPECT_EQ(strike(60, 0), 1);  // its key sounds on channel 0
  EXPECT_EQ(strike(60, 3), 2);  // another program
  EXPECT_EQ(strike(72, 3), 2);
  EXPECT_TRUE(channels.End(1, 60));
  EXPECT_EQ(strike(50, 5), 1);  // the only idle channel
}

}  // namespace
}  // namespace kvar
