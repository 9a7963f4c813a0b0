// The chunk heap (see huge_pages.h). A chunk is mapped with one chunk size
// to spare and trimmed to a 2 MB boundary, since mmap aligns only to the
// small page and the kernel backs only aligned 2 MB ranges with huge pages.
// Every piece lies in the first 2 MB of its mapping, so masking its address
// finds the header; the header holds the mapping's size and the number of
// pieces still in use. Large buffers are such mappings without a header.
// Memory is backed with MADV_POPULATE_WRITE, which changes no content, as
// soon as it is mapped; the page size is chosen by madvise, a hint: without
// huge pages (another kernel setting, another system) the chunks work as
// plain memory.
#include "musicxml/huge_pages.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <pugixml.hpp>

namespace kvar {
namespace musicxml {

struct ChunkHeap::ChunkHeader {
  size_t mapped_bytes;
  size_t live_pieces;
};

namespace {

constexpr size_t kHeaderBytes = ChunkHeap::kAlignment;

// A huge page that takes longer than this to be backed was handed back to
// the host and is backed by it again. On the development machine its 512
// small pages take 0.6 ms, a huge page 0.1 ms, one the host backs again
// 4 ms.
constexpr std::chrono::microseconds kSlowHugePage(1000);

size_t RoundUp(size_t n, size_t step) { return (n + step - 1) / step * step; }

// A fresh mapping of bytes (a multiple of the chunk size) that begins at a
// multiple of the chunk size; nullptr when there is no memory. Its memory
// is not backed yet.
char* MapAligned(size_t bytes) {
  const size_t chunk = ChunkHeap::kChunkSize;
  if (bytes > SIZE_MAX - chunk) return nullptr;
  void* raw =
      mmap(nullptr, bytes + chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  uintptr_t aligned = RoundUp(start, chunk);
  if (aligned > start) munmap(raw, aligned - start);
  uintptr_t end = start + bytes + chunk;
  if (end > aligned + bytes)
    munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  return reinterpret_cast<char*>(aligned);
}

// The heap behind the XML library's documents. Its constructor is constexpr
// and its destructor only unmaps the chunks kept (and keeps none after),
// so it is ready before any code runs and still there for documents freed
// while the process ends. Its FreshMemory backs the large buffers too. It
// keeps no empty chunk unless a run of many conversions at once asks it to
// (KeepXmlChunks).
ChunkHeap xmlHeap;

void* AllocateForXml(size_t size) { return xmlHeap.Allocate(size); }
void FreeForXml(void* piece) { xmlHeap.Free(piece); }

}  // namespace

void FreshMemory::Back(char* memory, size_t bytes) {
  for (size_t at = 0; at < bytes; at += ChunkHeap::kChunkSize) {
    char* step = memory + at;
    const bool huge = Huge();
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    madvise(step, ChunkHeap::kChunkSize, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    auto start = std::chrono::steady_clock::now();
    if (madvise(step, ChunkHeap::kChunkSize, MADV_POPULATE_WRITE) != 0) continue;
    if (huge && std::chrono::steady_clock::now() - start > kSlowHugePage)
      huge_.store(false, std::memory_order_relaxed);
#endif
  }
}

ChunkHeap::~ChunkHeap() { Keep(0); }

void ChunkHeap::Keep(size_t chunks) {
  char* unmap[kMostKept];
  size_t unmaps = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    keep_ = chunks < kMostKept ? chunks : kMostKept;
    while (kept_count_ > keep_) unmap[unmaps++] = kept_[--kept_count_];
    mapped_ -= unmaps;
  }
  for (size_t i = 0; i < unmaps; ++i) munmap(unmap[i], kChunkSize);
}

void* ChunkHeap::Allocate(size_t size) {
  static_assert(kHeaderBytes >= sizeof(ChunkHeader), "the header fits before the first piece");
  if (size > SIZE_MAX - kChunkSize) return nullptr;
  const size_t bytes = RoundUp(size == 0 ? 1 : size, kAlignment);
  if (bytes > kChunkSize - kHeaderBytes) {
    // A piece of its own mapping, which goes when the piece is freed.
    const size_t mapped = RoundUp(kHeaderBytes + bytes, kChunkSize);
    char* memory = MapAligned(mapped);
    if (!memory) return nullptr;
    fresh_.Back(memory, mapped);
    ChunkHeader* large = reinterpret_cast<ChunkHeader*>(memory);
    large->mapped_bytes = mapped;
    large->live_pieces = 1;
    std::lock_guard<std::mutex> lock(mutex_);
    ++mapped_;
    return memory + kHeaderBytes;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!current_ || kChunkSize - used_ < bytes) {
    // The chunk left behind is unmapped with its last piece.
    char* memory = nullptr;
    if (kept_count_ > 0) {
      // Backed already.
      memory = kept_[--kept_count_];
    } else {
      if (prepared_ && prepared_ < prepared_end_) {
        memory = prepared_;
        prepared_ += kChunkSize;
      } else {
        memory = MapAligned(kChunkSize);
        if (!memory) return nullptr;
        ++mapped_;
      }
      // Its pieces are about to be written, one after the other.
      fresh_.Back(memory, kChunkSize);
    }
    current_ = reinterpret_cast<ChunkHeader*>(memory);
    current_->mapped_bytes = kChunkSize;
    current_->live_pieces = 0;
    used_ = kHeaderBytes;
  }
  char* piece = reinterpret_cast<char*>(current_) + used_;
  used_ += bytes;
  ++current_->live_pieces;
  return piece;
}

void ChunkHeap::Free(void* piece) {
  if (!piece) return;
  ChunkHeader* chunk =
      reinterpret_cast<ChunkHeader*>(reinterpret_cast<uintptr_t>(piece) & ~(kChunkSize - 1));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--chunk->live_pieces > 0) return;
    // The current chunk goes too: a heap in use by no document holds no
    // memory but the chunks it keeps.
    if (chunk == current_) current_ = nullptr;
    if (chunk->mapped_bytes == kChunkSize && kept_count_ < keep_) {
      kept_[kept_count_++] = reinterpret_cast<char*>(chunk);
      return;
    }
    --mapped_;
  }
  munmap(chunk, chunk->mapped_bytes);
}

size_t ChunkHeap::MappedChunks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mapped_;
}

size_t ChunkHeap::KeptChunks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kept_count_;
}

#if defined(__SANITIZE_ADDRESS__)
#define KVAR_HUGE_BUFFERS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVAR_HUGE_BUFFERS 0
#endif
#endif
#ifndef KVAR_HUGE_BUFFERS
#define KVAR_HUGE_BUFFERS 1
#endif

void* AllocateHugeBuffer(size_t bytes) {
  if (KVAR_HUGE_BUFFERS && bytes >= kHugeBufferMinimum) {
    if (bytes > SIZE_MAX - ChunkHeap::kChunkSize) throw std::bad_alloc();
    const size_t mapped = RoundUp(bytes, ChunkHeap::kChunkSize);
    char* memory = MapAligned(mapped);
    if (!memory) throw std::bad_alloc();
    xmlHeap.Fresh().Back(memory, mapped);
    return memory;
  }
  return ::operator new(bytes);
}

void FreeHugeBuffer(void* buffer, size_t bytes) {
  if (KVAR_HUGE_BUFFERS && bytes >= kHugeBufferMinimum)
    munmap(buffer, RoundUp(bytes, ChunkHeap::kChunkSize));
  else
    ::operator delete(buffer);
}

bool ChunkHeap::Prepare(size_t bytes, char** begin, char** end) {
  const size_t chunks = bytes / kChunkSize;
  if (chunks < 2) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (prepared_) return false;
  char* memory = MapAligned(chunks * kChunkSize);
  if (!memory) return false;
  prepared_ = *begin = memory;
  prepared_end_ = *end = prepared_ + chunks * kChunkSize;
  mapped_ += chunks;
  return true;
}

char* ChunkHeap::NextPrepared() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return prepared_;
}

void ChunkHeap::DropPrepared() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!prepared_) return;
  if (prepared_ < prepared_end_) munmap(prepared_, static_cast<size_t>(prepared_end_ - prepared_));
  mapped_ -= static_cast<size_t>(prepared_end_ - prepared_) / kChunkSize;
  prepared_ = prepared_end_ = nullptr;
}

namespace {

bool HeapInstalled() { return pugi::get_memory_allocation_function() == AllocateForXml; }

}  // namespace

XmlMemoryAhead::XmlMemoryAhead(size_t bytes) {
  char *begin, *end;
  prepared_ = HeapInstalled() && xmlHeap.Prepare(bytes, &begin, &end);
}

XmlMemoryAhead::~XmlMemoryAhead() {
  if (prepared_) xmlHeap.DropPrepared();
}

void KeepXmlChunks(size_t chunks) { xmlHeap.Keep(chunks); }

void UseChunkHeapForXml() { pugi::set_memory_management_functions(AllocateForXml, FreeForXml); }

}  // namespace musicxml
}  // namespace kvar
