// Small-object pool: slots of 8 to PoolMaxSize bytes carved from 2 MB
// blocks, one free list per slot size threaded through the free slots, all
// of it per thread (see small_pool.h). The
// blocks are aligned to 2 MB and, where the system offers it, backed by huge
// pages: a score's tokens are reached by following pointers all over its
// memory, and with small pages most of those steps would miss the address
// cache and every 4 KB touched the first time would be a page fault.
// Texts carry one byte in front: the slot size in units of 8, 0 for a text
// too long for a slot, which lives on the general heap, or 255 for one of
// the shared texts of at most one character (see small_pool.h).
#include "guido/small_pool.h"

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kvar {

namespace {

constexpr std::size_t kGrain = 8;

#ifndef KVAR_POOL_OFF
constexpr std::size_t kClasses = PoolMaxSize / kGrain;
constexpr std::size_t kBlockSize = std::size_t(1) << 21;

// The unused rest of this thread's newest block. Changed only by PoolCarve.
thread_local char* BlockRest = nullptr;
thread_local std::size_t BlockLeft = 0;

std::size_t ClassOf(std::size_t size) { return PoolClassOf(size); }
#endif

}  // namespace

#ifndef KVAR_POOL_OFF
static_assert(kGrain == 8 && kClasses == PoolMaxSize / 8, "PoolClassOf counts in units of 8");
thread_local void* PoolFreeSlots[kClasses + 1];
#endif

void* PoolCarve(std::size_t size) {
#ifdef KVAR_POOL_OFF
  return ::operator new(size);
#else
  if (size > PoolMaxSize) return ::operator new(size);
  std::size_t c = ClassOf(size);
  if (void* slot = PoolFreeSlots[c]) {
    PoolFreeSlots[c] = *static_cast<void**>(slot);
    return slot;
  }
  std::size_t bytes = c * kGrain;
  if (BlockLeft < bytes) {
    void* block = nullptr;
    if (posix_memalign(&block, kBlockSize, kBlockSize) != 0 || !block) {
      BlockLeft = 0;
      throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    madvise(block, kBlockSize, MADV_HUGEPAGE);  // only a hint; no huge pages is fine
#endif
    BlockRest = static_cast<char*>(block);
    BlockLeft = kBlockSize;
  }
  void* slot = BlockRest;
  BlockRest += bytes;
  BlockLeft -= bytes;
  return slot;
#endif
}

void PoolRelease(void* p, std::size_t size) {
  if (!p) return;
#ifdef KVAR_POOL_OFF
  (void)size;
  ::operator delete(p);
#else
  if (size > PoolMaxSize) {
    ::operator delete(p);
    return;
  }
  std::size_t c = ClassOf(size);
  *static_cast<void**>(p) = PoolFreeSlots[c];
  PoolFreeSlots[c] = p;
#endif
}

// The texts of more than one character; PoolText hands out the shorter ones.
char* PoolTextCopy(const char* s, std::size_t len) {
  std::size_t total = len + 2;  // the size byte, the text, its terminator
  char* p;
#ifdef KVAR_POOL_OFF
  p = new char[total];
  p[0] = 0;
#else
  if (len <= 1) return PoolText(s, len);
  if (total <= PoolMaxSize) {
    std::size_t c = ClassOf(total);
    p = static_cast<char*>(PoolAlloc(c * kGrain));
    p[0] = static_cast<char>(c);
  } else {
    p = new char[total];
    p[0] = 0;
  }
#endif
  if (len) std::memcpy(p + 1, s, len);
  p[1 + len] = 0;
  return p + 1;
}

// A text that is not shared; PoolFreeText passes the shared ones by.
void PoolTextRelease(char* text) {
  if (!text) return;
  char* p = text - 1;
  std::size_t c = static_cast<unsigned char>(p[0]);
  if (c == static_cast<unsigned char>('\xFF')) return;  // shared
  if (c == 0)
    delete[] p;
  else
    PoolFree(p, c * kGrain);
}

}  // namespace kvar
