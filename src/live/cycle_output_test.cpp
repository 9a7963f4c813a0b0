// The sending rules of a cycle over a port buffer of the test's own, which
// holds a few bytes and refuses what does not fit, as JACK's does: what
// fits goes out at its offset; what does not waits and goes out first in
// the next cycles at offset 0, in order, with nothing sent after it
// overtaking it; only a message larger than an empty buffer, or one that
// finds the late store full, is lost; offsets never go back.
#include "live/cycle_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvar {
namespace live {
namespace {

// A port buffer of capacity bytes, each message costing its size.
class SmallBuffer : public OutputBuffer {
 public:
  explicit SmallBuffer(size_t capacity) : capacity_(capacity) {}
  uint8_t* Reserve(uint32_t offset, size_t size) override {
    if (used_ + size > capacity_) return nullptr;
    if (!events_.empty() && offset < events_.back().offset) return nullptr;
    used_ += size;
    events_.push_back({offset, std::string(size, '\0')});
    return reinterpret_cast<uint8_t*>(&events_.back().bytes[0]);
  }
  struct Event {
    uint32_t offset;
    std::string bytes;
  };
  // Starts the next cycle, returning what the last one carried.
  std::vector<Event> Take() {
    std::vector<Event> taken = events_;
    events_.clear();
    events_.reserve(64);
    used_ = 0;
    return taken;
  }
  SmallBuffer& Reserved() {
    events_.reserve(64);  // Reserve hands out pointers into the strings
    return *this;
  }

 private:
  size_t capacity_;
  size_t used_ = 0;
  std::vector<Event> events_;
};

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v);
  return s;
}

SendResult SendText(CycleOutput& out, uint32_t offset, const std::string& bytes) {
  return out.Send(offset, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string Dump(const std::vector<SmallBuffer::Event>& events) {
  std::string text;
  for (const auto& e : events) {
    text += std::to_string(e.offset) + ":";
    for (char c : e.bytes) text += std::to_string(uint8_t(c)) + ",";
    text += " ";
  }
  return text;
}

TEST(CycleOutput, WhatFitsGoesOutAtItsOffset) {
  SmallBuffer port(100);
  CycleOutput out(1024);
  out.Begin(port.Reserved(), 64, 100);
  EXPECT_EQ(SendText(out, 3, Bytes({0x90, 60, 100})), SendResult::Sent);
  EXPECT_EQ(SendText(out, 10, Bytes({0x80, 60, 0})), SendResult::Sent);
  // An offset before the last one is moved up to it; one past the cycle
  // goes to its last frame.
  EXPECT_EQ(SendText(out, 5, Bytes({0xB0, 7, 1})), SendResult::Sent);
  EXPECT_EQ(SendText(out, 900, Bytes({0xB0, 7, 2})), SendResult::Sent);
  EXPECT_EQ(Dump(port.Take()), "3:144,60,100, 10:128,60,0, 10:176,7,1, 63:176,7,2, ");
  EXPECT_EQ(out.Counts().sent, 4u);
  EXPECT_EQ(out.Counts().late, 0u);
}

TEST(CycleOutput, AFullBufferDelaysInOrderAndLosesNothing) {
  SmallBuffer port(9);  // three 3-byte messages a cycle
  CycleOutput out(1024);
  out.Begin(port.Reserved(), 64, 9);
  std::vector<SendResult> results;
  for (int i = 0; i < 8; ++i) results.push_back(SendText(out, uint32_t(i), Bytes({0x90, i, 1})));
  EXPECT_EQ(results[2], SendResult::Sent);
  EXPECT_EQ(results[3], SendResult::Late);
  EXPECT_EQ(results[7], SendResult::Late);
  EXPECT_EQ(Dump(port.Take()), "0:144,0,1, 1:144,1,1, 2:144,2,1, ");
  EXPECT_EQ(out.Counts().late, 5u);
  EXPECT_EQ(out.Counts().waiting, 5u);

  // Next cycle: three late ones first, at 0; a new message waits behind
  // the two still waiting, although the buffer... has no room anyway.
  out.Begin(port.Reserved(), 64, 9);
  EXPECT_EQ(SendText(out, 1, Bytes({0x90, 8, 1})), SendResult::Late);
  EXPECT_EQ(Dump(port.Take()), "0:144,3,1, 0:144,4,1, 0:144,5,1, ");

  // Next: the two left and the new one, in the order they were sent.
  out.Begin(port.Reserved(), 64, 9);
  EXPECT_EQ(Dump(port.Take()), "0:144,6,1, 0:144,7,1, 0:144,8,1, ");
  EXPECT_EQ(out.Counts().waiting, 0u);

  // With nothing waiting, a message goes out at its offset again.
  out.Begin(port.Reserved(), 64, 9);
  EXPECT_EQ(SendText(out, 7, Bytes({0x80, 1, 0})), SendResult::Sent);
  EXPECT_EQ(Dump(port.Take()), "7:128,1,0, ");
  EXPECT_EQ(out.Counts().late, 6u);
  EXPECT_EQ(out.Counts().dropped, 0u);
}

TEST(CycleOutput, AMessageWaitingBlocksOnlyUntilItFits) {
  // A large message that does not fit behind small ones waits; the small
  // one sent after it must not overtake it even where it would fit.
  SmallBuffer port(10);
  CycleOutput out(1024);
  out.Begin(port.Reserved(), 64, 10);
  EXPECT_EQ(SendText(out, 0, Bytes({0x90, 1, 1})), SendResult::Sent);
  EXPECT_EQ(SendText(out, 0, Bytes({0xF0, 1, 2, 3, 4, 5, 6, 0xF7})), SendResult::Late);
  EXPECT_EQ(SendText(out, 0, Bytes({0x80, 1, 0})), SendResult::Late);
  EXPECT_EQ(Dump(port.Take()), "0:144,1,1, ");
  out.Begin(port.Reserved(), 64, 10);
  EXPECT_EQ(Dump(port.Take()), "0:240,1,2,3,4,5,6,247, ");
  out.Begin(port.Reserved(), 64, 10);
  EXPECT_EQ(Dump(port.Take()), "0:128,1,0, ");
}

TEST(CycleOutput, WhatCannotEverGoOutIsCountedAsLost) {
  SmallBuffer port(8);
  CycleOutput out(16);  // the late store holds two 4-byte messages (4 + 4 bytes each)
  out.Begin(port.Reserved(), 64, 8);
  // Larger than an empty buffer: no cycle could carry it.
  EXPECT_EQ(SendText(out, 0, std::string(9, '\x01')), SendResult::Dropped);
  EXPECT_EQ(SendText(out, 0, Bytes({1, 2, 3, 4})), SendResult::Sent);
  EXPECT_EQ(SendText(out, 0, Bytes({5, 6, 7, 8})), SendResult::Sent);
  EXPECT_EQ(SendText(out, 0, Bytes({9, 9, 9, 9})), SendResult::Late);
  EXPECT_EQ(SendText(out, 0, Bytes({10, 10, 10, 10})), SendResult::Late);
  EXPECT_EQ(SendText(out, 0, Bytes({11, 11, 11, 11})), SendResult::Dropped);
  SendResult result;
  EXPECT_EQ(out.Reserve(0, 4, &result), nullptr);
  EXPECT_EQ(result, SendResult::Dropped);
  EXPECT_EQ(out.Counts().dropped, 3u);
  EXPECT_EQ(out.Counts().late, 2u);
  port.Take();
  out.Begin(port.Reserved(), 64, 8);
  EXPECT_EQ(Dump(port.Take()), "0:9,9,9,9, 0:10,10,10,10, ");
  // A message of no bytes is no message.
  EXPECT_EQ(SendText(out, 0, ""), SendResult::Sent);
}

TEST(CycleOutput, ReserveWritesStraightIntoTheBufferOrTheStore) {
  SmallBuffer port(3);
  CycleOutput out(64);
  out.Begin(port.Reserved(), 64, 3);
  SendResult result;
  uint8_t* room = out.Reserve(2, 3, &result);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(result, SendResult::Sent);
  room[0] = 0x90, room[1] = 64, room[2] = 90;
  room = out.Reserve(2, 3, &result);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(result, SendResult::Late);
  room[0] = 0x80, room[1] = 64, room[2] = 0;
  EXPECT_EQ(Dump(port.Take()), "2:144,64,90, ");
  out.Begin(port.Reserved(), 64, 3);
  EXPECT_EQ(Dump(port.Take()), "0:128,64,0, ");
}

TEST(LateStore, MovesDownRatherThanRefuseWhenItsFrontIsFree) {
  // 3 messages of 4 bytes fill 24 bytes; after the first went out, a new
  // one fits only once the rest is moved down.
  LateStore store(24);
  SmallBuffer port(4);
  for (int i = 0; i < 3; ++i) ASSERT_NE(store.Append(4), nullptr) << i;
  EXPECT_EQ(store.Append(4), nullptr);
  EXPECT_EQ(store.Flush(port.Reserved()), 1u);
  EXPECT_NE(store.Append(4), nullptr);
  EXPECT_EQ(store.Count(), 3u);
}

}  // namespace
}  // namespace live
}  // namespace kvar
