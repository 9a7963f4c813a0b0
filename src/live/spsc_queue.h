// A lock-free queue between exactly two threads: one that only pushes and
// one that only pops. The live run uses it where JACK's process callback
// meets the rest of the program, in both directions (what the callback
// heard and sent goes out to the recording and the status line; the keys
// typed come in), because the callback may neither wait for a lock nor
// allocate.
//
// The capacity is fixed when the queue is made and every slot is allocated
// then; a push into a full queue fails at once and leaves the queue as it
// was, so the pushing side decides what a full queue means (count the loss,
// keep the item for later). The two indexes only grow; each side reads the
// other's index with acquire and publishes its own with release, so an
// item is written whole before the other side can see it. The items must
// be trivially copyable: pushing and popping is a plain copy, never a
// constructor that might allocate.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace kvar {
namespace live {

template <typename T>
class SpscQueue {
  static_assert(std::is_trivially_copyable<T>::value,
                "the callback copies items without running their constructors");

 public:
  // Room for at least capacity items (rounded up to a power of two, at
  // least 2). Allocates here, once.
  explicit SpscQueue(size_t capacity) {
    size_t size = 2;
    while (size < capacity) size *= 2;
    mask_ = size - 1;
    slots_.reset(new T[size]);
  }
  SpscQueue(const SpscQueue&) = delete;
  SpscQueue& operator=(const SpscQueue&) = delete;

  size_t Capacity() const { return mask_ + 1; }

  // The pushing thread only. False, with nothing changed, when full.
  bool TryPush(const T& item) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_cache_ > mask_) {
      head_cache_ = head_.load(std::memory_order_acquire);
      if (tail - head_cache_ > mask_) return false;
    }
    slots_[tail & mask_] = item;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // The popping thread only. False when empty.
  bool TryPop(T& item) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_cache_) {
      tail_cache_ = tail_.load(std::memory_order_acquire);
      if (head == tail_cache_) return false;
    }
    item = slots_[head & mask_];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // Either thread: how many items are in the queue at about this moment.
  size_t ApproximateSize() const {
    return static_cast<size_t>(tail_.load(std::memory_order_acquire) -
                               head_.load(std::memory_order_acquire));
  }

 private:
  // The two sides' indexes on cache lines of their own, so that a push
  // and a pop at once do not keep taking the line from each other. Each
  // side also keeps the last index of the other side it read, and reads
  // the shared one again only when that one says full (or empty).
  alignas(64) std::atomic<uint64_t> head_{0};  // written by the popping side
  uint64_t tail_cache_ = 0;                    // the popping side's view of tail_
  alignas(64) std::atomic<uint64_t> tail_{0};  // written by the pushing side
  uint64_t head_cache_ = 0;                    // the pushing side's view of head_
  alignas(64) size_t mask_ = 0;
  std::unique_ptr<T[]> slots_;
};

}  // namespace live
}  // namespace kvar
