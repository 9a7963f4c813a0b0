// Memory taken ahead (see memory_ahead.h). The range is cut at page
// boundaries into one share a thread, each at least kFillAheadMinimum / 2
// bytes; the calling thread fills the first share itself.
#include "files/memory_ahead.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace kvar {

void FillAhead(void* begin, size_t bytes, int threads) {
#ifdef MADV_POPULATE_WRITE
  if (bytes < kFillAheadMinimum || threads < 1) return;
  const long page_size = sysconf(_SC_PAGESIZE);
  const uintptr_t page = page_size > 0 ? static_cast<uintptr_t>(page_size) : 4096;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes) / page * page;
  if (end <= start) return;
  const uintptr_t pages = (end - start) / page;
  size_t shares = static_cast<size_t>(threads);
  const size_t most = (end - start) / (kFillAheadMinimum / 2);
  if (shares > most) shares = most > 0 ? most : 1;
  auto fill = [start, page, pages, shares](size_t i) {
    const uintptr_t from = start + pages * i / shares * page;
    const uintptr_t to = start + pages * (i + 1) / shares * page;
    if (to > from)
      madvise(reinterpret_cast<void*>(from), static_cast<size_t>(to - from), MADV_POPULATE_WRITE);
  };
  std::vector<std::thread> fillers;
  size_t i = 1;
  for (; i < shares; ++i) {
    try {
      fillers.emplace_back(fill, i);
    } catch (const std::system_error&) {
      break;  // no thread: the shares left are filled here
    }
  }
  fill(0);
  for (; i < shares; ++i) fill(i);
  for (std::thread& t : fillers) t.join();
#else
  (void)begin, (void)bytes, (void)threads;
#endif
}

}  // namespace kvar
