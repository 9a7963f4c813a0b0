// Small-object pools: slots of 8 to SmallPool::MaxSize bytes carved from
// 2 MB blocks, one free list per slot size threaded through the free slots
// (see small_pool.h). The blocks are aligned to 2 MB, so a slot finds its
// block's header by masking its address, and, where the system offers it,
// backed by huge pages: a score's tokens are reached by following pointers
// all over its memory, and with small pages most of those steps would miss
// the address cache and every 4 KB touched the first time would be a page
// fault. Texts carry one byte in front: the slot size in units of 8, 0 for
// a text on the general heap (too long for a slot, or made without a pool),
// or 255 for one of the shared texts of at most two characters.
#include "guido/small_pool.h"

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kvar {

PoolBlocks::~PoolBlocks() {
  for (void* block : kept_) FreeBlock(block);
}

void* PoolBlocks::Take() {
  if (kept_.empty()) return nullptr;
  void* block = kept_.back();
  kept_.pop_back();
  return block;
}

void PoolBlocks::Give(void* block) {
  if (!block) return;
  if (kept_.size() < bound_) {
    try {
      kept_.push_back(block);
      return;
    } catch (const std::bad_alloc&) {
      // Kept or not, the block is fine to free.
    }
  }
  FreeBlock(block);
}

void* PoolBlocks::NewBlock() {
  void* memory = nullptr;
  if (posix_memalign(&memory, kBlockSize, kBlockSize) != 0 || !memory) throw std::bad_alloc();
  return memory;
}

void PoolBlocks::FreeBlock(void* block) { std::free(block); }

#ifndef KVAR_POOL_OFF
static_assert(sizeof(void*) <= 8, "a free slot holds the link to the next");

SmallPool::~SmallPool() {
  for (BlockHeader* block = blocks_; block;) {
    BlockHeader* next = block->next;
    block->owner = nullptr;
    block->next = nullptr;
    if (block->live == 0) Retire(block);
    block = next;
  }
}

void SmallPool::TakeBlocksFrom(PoolBlocks* blocks) { store_ = blocks; }

// A block kept by the store, or a new one.
[[gnu::noinline]] void SmallPool::NextBlock() {
  void* memory = store_ ? store_->Take() : nullptr;
  if (!memory) {
    memory = PoolBlocks::NewBlock();
#ifdef MADV_HUGEPAGE
    // Huge pages from the second block on (only a hint; no huge pages is
    // fine): the first block of a small score is touched a page at a time
    // as it fills, instead of 2 MB cleared at once for a few kB, which
    // for a folder of small scores on many threads was most of the work.
    if (blocks_) madvise(memory, kBlockSize, MADV_HUGEPAGE);
#endif
  }
  BlockHeader* block = static_cast<BlockHeader*>(memory);
  block->owner = this;
  block->next = blocks_;
  block->live = 0;
  block->store = store_;
  blocks_ = block;
  // Slots begin behind the header, at a multiple of the grain.
  const std::size_t header = (sizeof(BlockHeader) + kGrain - 1) / kGrain * kGrain;
  rest_ = static_cast<char*>(memory) + header;
  left_ = kBlockSize - header;
}

[[gnu::noinline]] void* SmallPool::Carve(std::size_t c) {
  const std::size_t bytes = c * kGrain;
  if (left_ < bytes) NextBlock();
  void* slot = rest_;
  rest_ += bytes;
  left_ -= bytes;
  HeaderOf(slot)->live++;
  return slot;
}

// A block whose pool has ended holds no objects any more.
[[gnu::noinline]] void SmallPool::ReleaseOrphan(BlockHeader* block) { Retire(block); }

void SmallPool::Retire(BlockHeader* block) {
  if (block->store)
    block->store->Give(block);
  else
    PoolBlocks::FreeBlock(block);
}
#endif

namespace {
constexpr std::size_t kTextGrain = 8;
}

// The texts of more than two characters (or of two that are not both
// printable); PoolText hands out the shorter ones.
char* PoolTextCopy(SmallPool* pool, const char* s, std::size_t len) {
  std::size_t total = len + 2;  // the size byte, the text, its terminator
  char* p;
#ifdef KVAR_POOL_OFF
  (void)pool;
  p = new char[total];
  p[0] = 0;
#else
  if (len <= 1) return PoolText(pool, s, len);
  if (pool && total <= SmallPool::MaxSize) {
    std::size_t c = (total + kTextGrain - 1) / kTextGrain;
    p = static_cast<char*>(pool->Allocate(c * kTextGrain));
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
    SmallPool::Release(p, c * kTextGrain);
}

}  // namespace kvar
