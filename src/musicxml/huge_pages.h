// The memory of the parsed XML documents: a heap that hands out pieces of
// 2 MB chunks, each chunk mapped on its own, aligned to 2 MB and advised for
// transparent huge pages. A large score's document is hundreds of
// megabytes of nodes in 32 KB pages; from malloc every 4 KB of it touched
// for the first time is a page fault (a third of a conversion's time), from
// huge-page chunks one in 512 is.
//
// The XML library takes its allocation functions for the whole process and
// gives them no context, so the program installs them once at start-up
// (UseChunkHeapForXml, from main) and they use one process-wide ChunkHeap:
// the program's one piece of shared mutable state besides the signal
// handler's list of temporary files. It is locked by a mutex, as malloc's
// own state is, so documents of two conversions in two threads can come
// from it at once; nothing of a conversion is kept in it.
//
// A huge page still has to be cleared when it is first touched, and on a
// virtual machine that hands free memory back to its host (free page
// reporting, which works on free 2 MB blocks) the host must back it again
// too: a large document's first touches cost as much as its small pages'
// faults did. XmlMemoryAhead has them taken on threads beside the parser.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "files/thread_budget.h"

namespace kvar {
namespace musicxml {

// Pieces are carved from the current chunk one after another (a new chunk
// is mapped when a piece no longer fits) and counted in their chunk's
// header, found again from a piece's address by masking it to 2 MB; a chunk
// is unmapped when its last piece is freed. A request larger than a chunk
// gets a mapping of its own, in 2 MB steps. Freed space in a chunk that
// still holds pieces is not reused: the documents' pages are freed
// together, when their document goes.
class ChunkHeap {
 public:
  static constexpr size_t kChunkSize = size_t(2) << 20;
  // Every piece is aligned to this (a cache line).
  static constexpr size_t kAlignment = 64;

  constexpr ChunkHeap() = default;
  // A heap is destroyed with all its pieces freed: its chunks are gone
  // already. (The process-wide one is never destroyed before the end.)
  ~ChunkHeap() = default;
  ChunkHeap(const ChunkHeap&) = delete;
  ChunkHeap& operator=(const ChunkHeap&) = delete;

  // A piece of size bytes, or nullptr when no memory could be mapped.
  void* Allocate(size_t size);
  // Frees a piece this heap allocated (nullptr is allowed).
  void Free(void* piece);
  // How many chunks (and large mappings) are mapped now.
  size_t MappedChunks() const;

  // Maps chunks for about bytes of pieces to come, in one range, handed
  // out in order before any new chunk is mapped; their memory is not
  // touched here. False when there is a prepared range already, bytes is
  // less than two chunks, or there is no memory.
  bool Prepare(size_t bytes, char** begin, char** end);
  // The first prepared chunk not handed out yet (the range's end when all
  // were, nullptr when there is none).
  char* NextPrepared() const;
  // Unmaps the prepared chunks not handed out.
  void DropPrepared();

 private:
  struct ChunkHeader;
  mutable std::mutex mutex_;
  ChunkHeader* current_ = nullptr;  // where new pieces are carved, or none
  size_t used_ = 0;                 // bytes of current_ given out, its header included
  size_t mapped_ = 0;
  char* prepared_ = nullptr;  // the prepared chunks not handed out
  char* prepared_end_ = nullptr;
};

// The memory of one large buffer of a conversion (the score's text, its
// list of notes): from a mapping of its own, advised for huge pages, when
// it is at least kHugeBufferMinimum bytes, from operator new otherwise.
// These buffers are a conversion's own and know their size when freed, so
// they need no shared state. One of 8 MB or more is filled with memory on
// threads before it is handed out (it is about to be written whole), so
// that its first touches are taken at once. Built with AddressSanitizer,
// every buffer comes from operator new, so that its bounds are checked.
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
// from chunks that threads of its own fill with memory ahead of use
// (MADV_POPULATE_WRITE, which changes no content), each from the end of its
// share towards the front, where the parser takes them: the page faults of
// a large document being parsed are then taken beside the parser instead
// of by it. The fillers stop where the parser has come to, or when the
// object goes, and the chunks not used are unmapped then. Does nothing
// unless the library uses the process-wide heap (UseChunkHeapForXml). The
// fillers are taken from helpers, when given, as many as are free there
// (none: the parser takes its faults itself), so that the runs of a
// folder stay within their threads.
class XmlMemoryAhead {
 public:
  explicit XmlMemoryAhead(size_t bytes, ThreadBudget* helpers = nullptr);
  ~XmlMemoryAhead();
  XmlMemoryAhead(const XmlMemoryAhead&) = delete;
  XmlMemoryAhead& operator=(const XmlMemoryAhead&) = delete;

 private:
  std::atomic<bool> stop_{false};
  BudgetedThreads threads_;
  std::vector<std::thread> fillers_;
  bool prepared_ = false;
};

// Has the XML library take its memory from the process-wide ChunkHeap.
// Called once, at start-up, before any document exists: a document's
// memory must be freed by the functions that allocated it.
void UseChunkHeapForXml();

}  // namespace musicxml
}  // namespace kvar
