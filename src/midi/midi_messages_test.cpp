// The encoders written into a buffer the caller gives, as a live port's
// would be: the MPE zone and a member's bend range byte for byte, and a
// message that does not fit refused whole.
#include "midi/midi_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvar {
namespace {

TEST(MidiMessages, EncodersWriteIntoTheCallersBuffer) {
  uint8_t buffer[64];
  MidiBufferSink sink(buffer, sizeof buffer);
  SendMpeZone(sink, kMpeManagerChannel, kMpeMembers);
  SendBendRange(sink, 1, 48);
  EXPECT_EQ(
      std::vector<uint8_t>(buffer, buffer + sink.Used()),
      (std::vector<uint8_t>{// RPN 6 on channel 1: 15 members, then the null RPN
                            0xB0, 101, 0, 0xB0, 100, 6, 0xB0, 6, 15, 0xB0, 101, 127, 0xB0, 100, 127,
                            // RPN 0 on channel 2: 48 semitones
                            0xB1, 101, 0, 0xB1, 100, 0, 0xB1, 6, 48, 0xB1, 38, 0, 0xB1, 101, 127,
                            0xB1, 100, 127}));
  EXPECT_EQ(sink.Refused(), 0u);

  // Room for one three-byte message and a bit: the second is refused whole.
  uint8_t small[5] = {};
  MidiBufferSink full(small, sizeof small);
  SendBend(full, 3, kBendCentre);
  SendBend(full, 4, kBendCentre);
  EXPECT_EQ(full.Used(), 3u);
  EXPECT_EQ(full.Refused(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(small, small + 5), (std::vector<uint8_t>{0xE3, 0, 64, 0, 0}));
}

}  // namespace
}  // namespace kvar
