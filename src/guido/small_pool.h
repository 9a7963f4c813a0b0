// Small-object pools for score tokens, their texts and the chord notes.
//
// A score of a million notes holds several million tokens and texts of a few
// bytes each (separators, note names, accidentals). Taken one by one from the
// general heap, each costs a heap header and a round trip through the
// allocator; a SmallPool carves them from large blocks instead, in slots of
// a multiple of 8 bytes, and keeps one free list per slot size, so a released
// slot is reused by the next object of that size.
//
// A pool is an object of whoever makes the objects: the score reader while
// it reads, the GUIDO writer's write heads while they write. Objects are
// made with a pool and released without one: a block is aligned to its size
// and begins with a header that names its pool and counts the objects alive
// in it, so a released slot finds its way back. The objects may outlive the
// pool that made them (a tree read by a reader lives on after the reader):
// a pool that ends leaves its blocks to their objects, and a block whose
// pool has ended is returned to the system when its last object is
// released. A pool and the objects made from it are used by one thread at a
// time; two conversions in two threads use pools of their own.
//
// Objects larger than SmallPool::MaxSize come from the general heap. In
// builds with AddressSanitizer everything does, so that the sanitizer still
// sees every object on its own.
//
// A pool may take its blocks from a PoolBlocks store and give them back to
// it when they are empty: a worker of a folder run converts one score after
// another, and without the store each score's pools would map and unmap
// their blocks, which with many workers in one process costs the kernel's
// lock of the process's memory map and a TLB shootdown to every processor
// that runs one of the workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KVAR_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVAR_POOL_OFF 1
#endif
#endif

namespace kvar {

// Whether this build has AddressSanitizer, and with it a leak check at exit.
#ifdef KVAR_POOL_OFF
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Free pool blocks kept for the next pools, up to a bound: the blocks of
// one worker's conversions, one after the other. A block given back when
// bound blocks are kept is freed; the store frees the blocks it keeps when
// it ends. It keeps the memory its blocks' earlier objects touched, so a
// small bound keeps a folder run near the memory of its largest score.
// Used by one thread at a time, like its pools; it must outlive every
// block taken from it (every object of the pools that use it).
class PoolBlocks {
 public:
  // Every block is this large and aligned to its size.
  static constexpr std::size_t kBlockSize = std::size_t(1) << 21;
  // Two blocks serve a GUIDO score (its tree's, its written score's); the
  // rest a score with a second block in either.
  static constexpr std::size_t kDefaultBound = 4;

  explicit PoolBlocks(std::size_t bound = kDefaultBound) : bound_(bound) {}
  ~PoolBlocks();
  PoolBlocks(const PoolBlocks&) = delete;
  PoolBlocks& operator=(const PoolBlocks&) = delete;

  // A kept block, or nullptr when none is kept.
  void* Take();
  // Keeps block (from NewBlock) for the next Take, or frees it when bound
  // blocks are kept already.
  void Give(void* block);
  // How many blocks are kept now, and at most.
  std::size_t Kept() const { return kept_.size(); }
  std::size_t Bound() const { return bound_; }

  // A new block; throws std::bad_alloc when there is no memory.
  static void* NewBlock();
  static void FreeBlock(void* block);

 private:
  std::vector<void*> kept_;
  std::size_t bound_;
};

class SmallPool {
 public:
  static constexpr std::size_t MaxSize = 128;

  SmallPool() = default;
  // Leaves every block that still holds objects to them (see above).
  ~SmallPool();
  SmallPool(const SmallPool&) = delete;
  SmallPool& operator=(const SmallPool&) = delete;

  // New blocks come from blocks where it keeps any, and every block made
  // from then on goes back to it once the pool has ended and the block's
  // objects are released; blocks must outlive them. Does nothing in builds
  // without the pool.
  void TakeBlocksFrom(PoolBlocks* blocks);

  // Storage for size bytes; never nullptr. Released with Release and the
  // same size.
  void* Allocate(std::size_t size);
  static void Release(void* p, std::size_t size);

 private:
#ifndef KVAR_POOL_OFF
  static constexpr std::size_t kGrain = 8;
  static constexpr std::size_t kClasses = MaxSize / kGrain;
  static constexpr std::size_t kBlockSize = PoolBlocks::kBlockSize;

  // The first bytes of every block.
  struct BlockHeader {
    SmallPool* owner;   // null once the pool has ended
    BlockHeader* next;  // the pool's next block
    std::size_t live;   // objects made here and not yet released
    PoolBlocks* store;  // where the block goes when it is empty, or null
  };

  static std::size_t ClassOf(std::size_t size) { return size == 0 ? 1 : (size + 7) / 8; }
  static BlockHeader* HeaderOf(const void* p) {
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<std::uintptr_t>(p) &
                                          ~(std::uintptr_t(kBlockSize) - 1));
  }
  // A new slot carved from the newest block (or a new block).
  void* Carve(std::size_t c);
  // Makes a new block the newest; throws std::bad_alloc when there is no
  // memory, changing nothing.
  void NextBlock();
  static void ReleaseOrphan(BlockHeader* block);
  // An empty block of an ended pool: back to its store, or freed.
  static void Retire(BlockHeader* block);

  // The free slots of each size (index = size in units of 8), each list
  // threaded through its slots; the unused rest of the newest block; the
  // pool's blocks.
  void* free_[kClasses + 1] = {};
  char* rest_ = nullptr;
  std::size_t left_ = 0;
  BlockHeader* blocks_ = nullptr;
  PoolBlocks* store_ = nullptr;
#endif
};

#ifndef KVAR_POOL_OFF
inline void* SmallPool::Allocate(std::size_t size) {
  if (size <= MaxSize) {
    const std::size_t c = ClassOf(size);
    if (void* slot = free_[c]) {
      free_[c] = *static_cast<void**>(slot);
      HeaderOf(slot)->live++;
      return slot;
    }
    return Carve(c);
  }
  return ::operator new(size);
}

inline void SmallPool::Release(void* p, std::size_t size) {
  if (!p) return;
  if (size > MaxSize) {
    ::operator delete(p);
    return;
  }
  BlockHeader* block = HeaderOf(p);
  block->live--;
  if (SmallPool* pool = block->owner) {
    void*& first = pool->free_[ClassOf(size)];
    *static_cast<void**>(p) = first;
    first = p;
    return;
  }
  if (block->live == 0) ReleaseOrphan(block);
}

#else
inline void SmallPool::TakeBlocksFrom(PoolBlocks*) {}
inline void* SmallPool::Allocate(std::size_t size) { return ::operator new(size); }
inline void SmallPool::Release(void* p, std::size_t) { ::operator delete(p); }
inline SmallPool::~SmallPool() = default;
#endif

// Texts: a zero-terminated copy of the len bytes at s, made in pool (or on
// the general heap when pool is null), and its release. The size is kept
// in front of the text, so PoolFreeText needs only the pointer; a text made
// here must be released here and nowhere else.
char* PoolText(SmallPool* pool, const char* s, std::size_t len);
void PoolFreeText(char* text);

// The shared texts of at most one character (blanks, note names, signs),
// which are never copied or released: entry c holds the size byte 255, the
// character c and the terminator; entry 0 is the empty text. Nothing writes
// into a token's text (texts are replaced, never edited), so sharing them is
// safe; the texts are constant and would fault at once if something tried.
// Made and released inline, since most texts of a score are one of them;
// the rest goes through PoolTextCopy and PoolTextRelease.
#ifndef KVAR_POOL_OFF
struct PoolSharedTexts {
  char text[256][3];
  constexpr PoolSharedTexts() : text() {
    for (int c = 0; c < 256; ++c) {
      text[c][0] = '\xFF';
      text[c][1] = static_cast<char>(c);
      text[c][2] = 0;
    }
  }
};
inline constexpr PoolSharedTexts kPoolSharedTexts;

// The same for texts of two printable characters (32 to 126), such as the
// ">(" behind the value of every alteration range of a retuned score: entry
// 95 * (first - 32) + (second - 32).
struct PoolSharedPairs {
  char text[95 * 95][4];
  constexpr PoolSharedPairs() : text() {
    for (int i = 0; i < 95 * 95; ++i) {
      text[i][0] = '\xFF';
      text[i][1] = static_cast<char>(32 + i / 95);
      text[i][2] = static_cast<char>(32 + i % 95);
      text[i][3] = 0;
    }
  }
};
inline constexpr PoolSharedPairs kPoolSharedPairs;
#endif

char* PoolTextCopy(SmallPool* pool, const char* s, std::size_t len);
void PoolTextRelease(char* text);

inline char* PoolText(SmallPool* pool, const char* s, std::size_t len) {
#ifndef KVAR_POOL_OFF
  if (len <= 1) {
    unsigned char c = len ? static_cast<unsigned char>(s[0]) : 0;
    return const_cast<char*>(kPoolSharedTexts.text[c] + 1);
  }
  if (len == 2) {
    unsigned first = static_cast<unsigned char>(s[0]) - 32u,
             second = static_cast<unsigned char>(s[1]) - 32u;
    if (first < 95 && second < 95)
      return const_cast<char*>(kPoolSharedPairs.text[95 * first + second] + 1);
  }
#endif
  return PoolTextCopy(pool, s, len);
}

inline void PoolFreeText(char* text) {
  if (!text || text[-1] == '\xFF') return;  // none, or shared
  PoolTextRelease(text);
}

}  // namespace kvar
