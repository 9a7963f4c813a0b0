// The memory of the parsed XML documents and of a conversion's large
// buffers: mappings of their own in 2 MB steps, aligned to 2 MB, each step
// backed by memory as soon as it is mapped (in one system call, not a page
// fault every 4 KB), by one huge page while huge pages come cheap and by
// small pages otherwise. A large score's document is over a hundred
// megabytes of nodes in 32 KB pages; from malloc every 4 KB of it touched
// for the first time is a page fault.
//
// A huge page must be cleared when it is first touched, which usually
// costs less than clearing and faulting in its 512 small pages; but on a
// virtual machine that hands free memory back to its host (free page
// reporting, which works on free 2 MB blocks, a few seconds after they
// were freed) the host must back it again first, and then one costs five
// times its small pages. So every 2 MB is timed while huge pages are used,
// and the first that is slow turns them off for the rest of the process: a
// run after a pause takes small pages after one slow step, a run right
// after one that used huge pages takes the huge pages it freed. (After a
// run that used small pages the huge pages soon come from the host again,
// and the next run turns to small pages too.)
//
// The XML library takes its allocation functions for the whole process and
// gives them no context, so the program installs them once at start-up
// (UseChunkHeapForXml, from main) and they use one process-wide ChunkHeap:
// the program's one piece of shared mutable state besides the signal
// handler's list of temporary files. It is locked by a mutex, as malloc's
// own state is, so documents of two conversions in two threads can come
// from it at once; nothing of a conversion is kept in it, only whether
// huge pages are still taken and, while a folder run converts on several
// jobs, a few empty chunks for the next documents (KeepXmlChunks).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace kvar {
namespace musicxml {

// Backs fresh mappings with memory: huge pages until one is slow to come
// (see above), small pages after it. Thread-safe.
class FreshMemory {
 public:
  constexpr FreshMemory() = default;
  // Backs bytes at memory (both multiples of 2 MB) with memory, 2 MB at a
  // time. Where the system cannot back a range at once (a kernel without
  // MADV_POPULATE_WRITE), its pages come when first touched.
  void Back(char* memory, size_t bytes);
  // Whether huge pages are still taken.
  bool Huge() const { return huge_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> huge_{true};
};

// Pieces are carved from the current chunk one after another (a new chunk
// is mapped when a piece no longer fits) and counted in their chunk's
// header, found again from a piece's address by masking it to 2 MB; a chunk
// is unmapped when its last piece is freed, unless the heap keeps it for the
// next chunk it needs (up to the number of chunks it is told to keep, none
// unless told). A request larger than a chunk gets a mapping of its own, in
// 2 MB steps. Freed space in a chunk that still holds pieces is not reused:
// the documents' pages are freed together, when their document goes.
//
// Kept chunks spare documents parsed on many threads at once (a folder of
// scores on several jobs) a mapping, 2 MB of memory backed and an unmapping
// for each chunk; the unmapping is what costs most, a TLB shootdown to every
// processor running a thread of the process, under the lock of its memory
// map. A kept chunk stays backed, so a few are kept, and none for one
// document after another (a single conversion, a folder on one job), which
// then holds only the memory of the one being converted.
class ChunkHeap {
 public:
  static constexpr size_t kChunkSize = size_t(2) << 20;
  // Every piece is aligned to this (a cache line).
  static constexpr size_t kAlignment = 64;
  // At most this many empty chunks are kept.
  static constexpr size_t kMostKept = 8;

  constexpr ChunkHeap() = default;
  // A heap is destroyed with all its pieces freed; the chunks it keeps are
  // unmapped. (The process-wide one is never destroyed before the end.)
  ~ChunkHeap();
  ChunkHeap(const ChunkHeap&) = delete;
  ChunkHeap& operator=(const ChunkHeap&) = delete;

  // A piece of size bytes, or nullptr when no memory could be mapped.
  void* Allocate(size_t size);
  // Frees a piece this heap allocated (nullptr is allowed).
  void Free(void* piece);
  // How many chunks (and large mappings) are mapped now, the kept ones
  // among them, and how many empty chunks are kept.
  size_t MappedChunks() const;
  size_t KeptChunks() const;
  // From now on up to chunks (at most kMostKept) empty chunks are kept;
  // the kept ones beyond are unmapped.
  void Keep(size_t chunks);
  // What backs the heap's chunks as they are mapped (a chunk is backed
  // while the heap is locked).
  FreshMemory& Fresh() { return fresh_; }

  // Maps chunks for about bytes of pieces to come, in one range, handed
  // out in order before any new chunk is mapped; they are backed by memory
  // as they are handed out, not here. False when there is a prepared range
  // already, bytes is less than two chunks, or there is no memory.
  bool Prepare(size_t bytes, char** begin, char** end);
  // The first prepared chunk not handed out yet (the range's end when all
  // were, nullptr when there is none).
  char* NextPrepared() const;
  // Unmaps the prepared chunks not handed out.
  void DropPrepared();

 private:
  struct ChunkHeader;
  mutable std::mutex mutex_;
  FreshMemory fresh_;
  ChunkHeader* current_ = nullptr;  // where new pieces are carved, or none
  size_t used_ = 0;                 // bytes of current_ given out, its header included
  size_t mapped_ = 0;
  char* prepared_ = nullptr;  // the prepared chunks not handed out
  char* prepared_end_ = nullptr;
  size_t keep_ = 0;
  size_t kept_count_ = 0;
  char* kept_[kMostKept] = {};  // the empty chunks kept, backed
};

// The memory of one large buffer of a conversion (the score's text, its
// list of notes): from a mapping of its own, backed as the heap's chunks
// are, when it is at least kHugeBufferMinimum bytes, from operator new
// otherwise. These buffers are made at the size they are written to (or
// near it), so their memory is taken at once; they are a conversion's own
// and know their size when freed. Built with AddressSanitizer, every
// buffer comes from operator new, so that its bounds are checked.
constexpr size_t kHugeBufferMinimum = size_t(1) << 20;
// Throws std::bad_alloc when there is no memory.
void* AllocateHugeBuffer(size_t bytes);
// Frees what AllocateHugeBuffer(bytes) returned.
void FreeHugeBuffer(void* buffer, size_t bytes);

template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateHugeBuffer(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) { FreeHugeBuffer(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const HugePageAllocator<U>&) const {
    return false;
  }
};

template <class T>
using HugeVector = std::vector<T, HugePageAllocator<T>>;
using HugeText = std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>;

// While it lives, about bytes of the XML library's next allocations come
// from chunks mapped ahead in one range (ChunkHeap::Prepare), one mapping
// for a large document's parse instead of one a chunk; the chunks not used
// are unmapped when it goes. Does nothing unless the library uses the
// process-wide heap (UseChunkHeapForXml).
class XmlMemoryAhead {
 public:
  explicit XmlMemoryAhead(size_t bytes);
  ~XmlMemoryAhead();
  XmlMemoryAhead(const XmlMemoryAhead&) = delete;
  XmlMemoryAhead& operator=(const XmlMemoryAhead&) = delete;

 private:
  bool prepared_ = false;
};

// The process-wide heap keeps up to chunks empty chunks from now on
// (ChunkHeap::Keep): a run that converts several scores at once asks for
// about one a job, and for none again when it ends.
void KeepXmlChunks(size_t chunks);

// Has the XML library take its memory from the process-wide ChunkHeap.
// Called once, at start-up, before any document exists: a document's
// memory must be freed by the functions that allocated it.
void UseChunkHeapForXml();

}  // namespace musicxml
}  // namespace kvar
