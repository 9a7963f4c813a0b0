// The lock-free queue: its edges in one thread (full, empty, the capacity
// rounded up, the indexes wrapping around the slots many times), and two
// threads pushing and popping a long sequence at once, which must arrive
// whole and in order.
#include "live/spsc_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace kvar {
namespace live {
namespace {

TEST(SpscQueue, FullAndEmptyEdges) {
  SpscQueue<int> queue(5);  // rounded up to 8
  EXPECT_EQ(queue.Capacity(), 8u);
  int item = -1;
  EXPECT_FALSE(queue.TryPop(item));
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(queue.TryPush(i)) << i;
  EXPECT_FALSE(queue.TryPush(99)) << "a full queue refuses";
  EXPECT_EQ(queue.ApproximateSize(), 8u);
  ASSERT_TRUE(queue.TryPop(item));
  EXPECT_EQ(item, 0);
  EXPECT_TRUE(queue.TryPush(8)) << "one popped makes room for one";
  EXPECT_FALSE(queue.TryPush(9));
  for (int expected = 1; expected <= 8; ++expected) {
    ASSERT_TRUE(queue.TryPop(item));
    EXPECT_EQ(item, expected);
  }
  EXPECT_FALSE(queue.TryPop(item));
  EXPECT_EQ(queue.ApproximateSize(), 0u);
}

TEST(SpscQueue, WrapsAroundItsSlotsManyTimes) {
  SpscQueue<uint32_t> queue(4);
  uint32_t next = 0, expected = 0, item = 0;
  for (int round = 0; round < 10000; ++round) {
    const int pushes = 1 + round % 4;
    for (int i = 0; i < pushes; ++i) ASSERT_TRUE(queue.TryPush(next++));
    while (queue.TryPop(item)) ASSERT_EQ(item, expected++);
  }
  EXPECT_EQ(expected, next);
}

struct Item {
  uint64_t sequence;
  uint64_t check;  // written with the sequence: a torn item shows
};

TEST(SpscQueue, TwoThreadsKeepEveryItemInOrder) {
  constexpr uint64_t kItems = 2000000;
  SpscQueue<Item> queue(64);  // small, so that both sides often find it full or empty
  std::thread producer([&] {
    for (uint64_t i = 0; i < kItems;) {
      if (queue.TryPush(Item{i, ~i * 2654435761u}))
        ++i;
      else
        std::this_thread::yield();
    }
  });
  uint64_t expected = 0;
  Item item{};
  while (expected < kItems) {
    if (!queue.TryPop(item)) {
      std::this_thread::yield();
      continue;
    }
    if (item.sequence != expected || item.check != ~expected * 2654435761u) {
      ADD_FAILURE() << "item " << expected << " arrived as " << item.sequence;
      break;
    }
    ++expected;
  }
  producer.join();
  EXPECT_EQ(expected, kItems);
  EXPECT_FALSE(queue.TryPop(item));
}

}  // namespace
}  // namespace live
}  // namespace kvar
