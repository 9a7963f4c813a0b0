// Memory taken ahead (see memory_ahead.h). The range is cut at page
// boundaries into one share a thread, each at least kFillAheadMinimum / 2
// bytes; FillAhead's calling thread fills the first share itself, a
// MemoryAhead's threads fill theirs in steps of kStep, so that Finish can
// stop them soon.
#include "files/memory_ahead.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace kvar {

namespace {

// The whole pages of [begin, begin + bytes) cut into at most threads shares
// of at least kFillAheadMinimum / 2 bytes: share i is [from(i), from(i+1)).
struct Shares {
  uintptr_t start = 0, page = 4096, pages = 0;
  size_t count = 0;
  Shares(void* begin, size_t bytes, int threads) {
    if (bytes < kFillAheadMinimum || threads < 1) return;
    const long page_size = sysconf(_SC_PAGESIZE);
    if (page_size > 0) page = static_cast<uintptr_t>(page_size);
    start = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes) / page * page;
    if (end <= start) return;
    pages = (end - start) / page;
    count = static_cast<size_t>(threads);
    const size_t most = (end - start) / (kFillAheadMinimum / 2);
    if (count > most) count = most > 0 ? most : 1;
  }
  uintptr_t from(size_t i) const { return start + pages * i / count * page; }
};

// Steps of a MemoryAhead's threads: small enough that Finish waits for
// little, large enough that a step is one call for many pages.
constexpr uintptr_t kStep = uintptr_t(256) << 10;

}  // namespace

void MemoryAhead::Start(void* begin, size_t bytes, int threads) {
#ifdef MADV_POPULATE_WRITE
  const Shares shares(begin, bytes, threads);
  stop_ = false;
  for (size_t i = 0; i < shares.count; ++i) {
    const uintptr_t from = shares.from(i), to = shares.from(i + 1);
    auto fill = [this, from, to] {
      for (uintptr_t at = from; at < to && !stop_.load(std::memory_order_relaxed); at += kStep) {
        const uintptr_t n = to - at < kStep ? to - at : kStep;
        if (madvise(reinterpret_cast<void*>(at), static_cast<size_t>(n), MADV_POPULATE_WRITE) != 0)
          return;
      }
    };
    try {
      fillers_.emplace_back(fill);
    } catch (const std::system_error&) {
      break;  // no thread: the writer takes its faults itself
    }
  }
#else
  (void)begin, (void)bytes, (void)threads;
#endif
}

void MemoryAhead::Finish() {
  stop_ = true;
  for (std::thread& t : fillers_) t.join();
  fillers_.clear();
}

void FillAhead(void* begin, size_t bytes, int threads) {
#ifdef MADV_POPULATE_WRITE
  const Shares shares(begin, bytes, threads);
  auto fill = [&shares](size_t i) {
    const uintptr_t from = shares.from(i), to = shares.from(i + 1);
    if (to > from)
      madvise(reinterpret_cast<void*>(from), static_cast<size_t>(to - from), MADV_POPULATE_WRITE);
  };
  std::vector<std::thread> fillers;
  size_t i = 1;
  for (; i < shares.count; ++i) {
    try {
      fillers.emplace_back(fill, i);
    } catch (const std::system_error&) {
      break;  // no thread: the shares left are filled here
    }
  }
  if (shares.count > 0) fill(0);
  for (; i < shares.count; ++i) fill(i);
  for (std::thread& t : fillers) t.join();
#else
  (void)begin, (void)bytes, (void)threads;
#endif
}

}  // namespace kvar
