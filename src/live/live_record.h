// The records that carry what the process callback heard and sent to the
// run's own thread, through a lock-free queue of fixed-size items. A
// message longer than one record (a system-exclusive message) is carried
// by consecutive records, all but the last marked as continued; the
// callback pushes a message only when the queue has room for all of its
// records, so the other side never sees a message cut off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "live/spsc_queue.h"

namespace kvar {
namespace live {

enum class RecordKind : uint8_t {
  In,   // a MIDI message of the input port
  Out,  // a MIDI message as it left the output port
  Key,  // bytes typed on the computer keyboard
};

struct LiveRecord {
  static constexpr size_t kBytes = 20;
  uint64_t frame = 0;  // JACK frame time (64-bit) at which it came or went
  RecordKind kind = RecordKind::In;
  uint8_t size = 0;        // bytes used of bytes[]
  bool continued = false;  // the message goes on in the next record
  uint8_t bytes[kBytes] = {};
};

using RecordQueue = SpscQueue<LiveRecord>;

// Pushes a whole message as records; false, with nothing pushed, when the
// queue has not room for all of them. For the pushing thread only.
inline bool PushMessage(RecordQueue& queue, RecordKind kind, uint64_t frame, const uint8_t* bytes,
                        size_t size) {
  const size_t records = size == 0 ? 1 : (size + LiveRecord::kBytes - 1) / LiveRecord::kBytes;
  // The popping side only ever makes the queue emptier, so room seen here
  // is room the pushes below will find.
  if (queue.Capacity() - queue.ApproximateSize() < records) return false;
  LiveRecord record;
  record.frame = frame;
  record.kind = kind;
  size_t done = 0;
  do {
    const size_t part = size - done < LiveRecord::kBytes ? size - done : LiveRecord::kBytes;
    record.size = static_cast<uint8_t>(part);
    if (part > 0) std::memcpy(record.bytes, bytes + done, part);
    done += part;
    record.continued = done < size;
    queue.TryPush(record);
  } while (done < size);
  return true;
}

}  // namespace live
}  // namespace kvar
