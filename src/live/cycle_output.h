// The sending side of a live cycle: messages go into the output port
// buffer at their offsets while it has room, and into a store for late
// messages when it has none, from which they go out first, at offset 0,
// in the next cycles. So a full buffer delays messages but never reorders
// or loses them; only a message that no port buffer can hold, or one that
// finds the store full as well, is lost, and both are counted.
//
// The port buffer is seen through OutputBuffer, so the rules are tested
// with a small buffer of the test's own; the JACK client gives it JACK's.
// Everything here runs in the process callback: the store is allocated
// once, when it is made, and nothing else allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "live/live_cycle.h"

namespace kvar {
namespace live {

// The output port buffer of one cycle.
class OutputBuffer {
 public:
  virtual ~OutputBuffer() = default;
  // Room for one message of size bytes at offset, or nullptr when the
  // buffer has not that much left.
  virtual uint8_t* Reserve(uint32_t offset, size_t size) = 0;
};

// Messages that did not fit, oldest first, in one preallocated block:
// each as its size (4 bytes) and its bytes.
class LateStore {
 public:
  explicit LateStore(size_t capacityBytes);
  bool Empty() const { return head_ == tail_; }
  size_t Count() const { return count_; }
  // Room for a message of size bytes at the end, or nullptr when full.
  uint8_t* Append(size_t size);
  // Writes the kept messages into out at offset 0, oldest first, until one
  // does not fit; returns how many went out.
  size_t Flush(OutputBuffer& out);

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_;
  size_t head_ = 0;  // the oldest message's size field
  size_t tail_ = 0;  // where the next one goes
  size_t count_ = 0;
};

// Counts of one run's output, kept by the process thread.
struct OutputCounts {
  uint64_t sent = 0;      // messages that went out in the cycle they were sent
  uint64_t late = 0;      // messages that went out in a later cycle (or are still waiting)
  uint64_t dropped = 0;   // messages lost
  uint64_t tooLarge = 0;  // of them, those larger than the cycle's empty port buffer
  uint64_t waiting = 0;   // of the late ones, those not out yet
};

class CycleOutput {
 public:
  explicit CycleOutput(size_t lateStoreBytes) : late_(lateStoreBytes) {}

  // Starts a cycle of frames frames whose empty buffer holds at most
  // emptyRoom bytes in one message: the late messages go out first.
  void Begin(OutputBuffer& out, uint32_t frames, size_t emptyRoom);
  SendResult Send(uint32_t offset, const uint8_t* bytes, size_t size);
  uint8_t* Reserve(uint32_t offset, size_t size, SendResult* result);

  const OutputCounts& Counts() const { return counts_; }

 private:
  OutputBuffer* out_ = nullptr;
  LateStore late_;
  uint32_t frames_ = 0;
  uint32_t lastOffset_ = 0;
  size_t emptyRoom_ = 0;
  OutputCounts counts_;
};

}  // namespace live
}  // namespace kvar
