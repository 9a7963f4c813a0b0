// Memory taken ahead: the first touch of every 4 KB page of a fresh buffer
// is a page fault, and a buffer of megabytes that is about to be written
// whole (the events of a MIDI file, the bytes of a file being encoded)
// takes thousands of them one after the other. FillAhead has the kernel
// back such a buffer at once, on a few threads (MADV_POPULATE_WRITE, which
// changes no content: what is there stays, what is new reads as zero), so
// that its writer finds the pages there. Only the whole pages inside the
// range are filled; a range smaller than kFillAheadMinimum is left alone,
// since threads cost more than its faults. Where the kernel or the system
// cannot do it (no such advice, no thread), nothing happens and the writer
// takes its faults itself.
//
// A buffer that its writer fills from the front at its own pace (events as
// they are read, bytes as they are encoded) is better filled beside the
// writer than before it: a MemoryAhead starts the threads and returns at
// once; each fills its share in steps, front to back, and stops at Finish
// (or when the object goes). Wherever the writer gets to a page first, it
// takes the fault itself, as it would have without; filling a page that
// is there already changes nothing. Every address of the range must stay
// mapped until Finish (the buffer must not be freed or grown before).
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace kvar {

constexpr size_t kFillAheadMinimum = size_t(1) << 20;

// Fills the pages of [begin, begin + bytes) on up to threads threads; the
// call returns when they are done.
void FillAhead(void* begin, size_t bytes, int threads = 4);

class MemoryAhead {
 public:
  MemoryAhead() = default;
  ~MemoryAhead() { Finish(); }
  MemoryAhead(const MemoryAhead&) = delete;
  MemoryAhead& operator=(const MemoryAhead&) = delete;

  // Starts filling [begin, begin + bytes) on up to threads threads (none
  // for a range smaller than kFillAheadMinimum); after a Start, Finish must
  // come before the next.
  void Start(void* begin, size_t bytes, int threads = 4);
  // Stops the threads where they are and waits for them.
  void Finish();

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> fillers_;
};

}  // namespace kvar
