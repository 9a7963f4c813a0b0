// Memory taken ahead: filling never changes what a buffer holds, whatever
// its size, alignment and number of threads, and new memory reads as zero.
#include "files/memory_ahead.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kvar {
namespace {

TEST(MemoryAhead, KeepsContentAndFillsFreshPages) {
  struct Case {
    size_t offset, bytes;
    int threads;
  };
  const Case cases[] = {
      {0, 16, 4},                          // too small: left alone
      {0, kFillAheadMinimum, 1},           // one share
      {1, kFillAheadMinimum * 3 + 17, 4},  // unaligned start and end
      {4095, kFillAheadMinimum * 5, 64},   // more threads than shares
      {123, kFillAheadMinimum * 2, 0},     // no thread: nothing happens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> buffer(c.offset + c.bytes + 4096);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> before = buffer;
    FillAhead(buffer.data() + c.offset, c.bytes, c.threads);
    EXPECT_EQ(buffer, before);
  }
  // Fresh memory: filled, it reads as zero and takes writes.
  const size_t bytes = kFillAheadMinimum * 4;
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* p = static_cast<char*>(mapped);
  FillAhead(p + 5, bytes - 10);
  for (size_t i = 0; i < bytes; i += 511) ASSERT_EQ(p[i], 0) << i;
  std::memset(p, 'x', bytes);
  EXPECT_EQ(p[bytes - 1], 'x');
  munmap(mapped, bytes);
}

}  // namespace
}  // namespace kvar
