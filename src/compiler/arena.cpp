// Compiler memory arenas: the syntax arena (bump allocation in blocks,
// released as a whole), temporary allocations and the run-time arena.
//
// A syntax block keeps two fill levels. The logical one, `used`,
// grows by size + 2 per allocation and alone decides whether a request fits,
// so the limits stay those of a 64000-byte block with 16-bit size words. The
// physical one places each allocation on a kArenaAlignment boundary with its
// size word in the two bytes before it. Every allocation counts at least 2
// logical bytes, so a block holds at most kSyntaxBlockSize / 2 of them, and
// storage of kSyntaxBlockSize plus that many paddings always suffices for
// whatever the logical level admits.
#include "compiler/arena.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "compiler/compilation.h"
#include "compiler/messages.h"

namespace kvar {

namespace {

constexpr std::size_t kHeaderBytes = 2;
constexpr std::size_t kPhysicalCapacity =
    kSyntaxBlockSize + (kSyntaxBlockSize / kHeaderBytes) * (kArenaAlignment - 1);

constexpr std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

constexpr std::size_t kStorageOffset = round_up(sizeof(ArenaBlock), kArenaAlignment);

[[noreturn]] void out_of_memory(Compilation& c) { fatal_error(c, kErrorOutOfMemory); }

ArenaBlock* new_block(Compilation& c) {
  // One zero-filled piece: the block record, then its storage.
  void* raw = std::calloc(1, kStorageOffset + kPhysicalCapacity);
  if (raw == nullptr) out_of_memory(c);
  ArenaBlock* block = new (raw) ArenaBlock();
  block->storage = static_cast<unsigned char*>(raw) + kStorageOffset;
  return block;
}

void write_size_word(unsigned char* data, std::size_t size) {
  std::uint16_t word = static_cast<std::uint16_t>(size);
  std::memcpy(data - kHeaderBytes, &word, sizeof word);
}

// Places an allocation of `size` bytes at the end of `block`; the caller has
// checked that it fits logically.
unsigned char* place(ArenaBlock* block, std::size_t size) {
  std::size_t data = round_up(block->physically_used + kHeaderBytes, kArenaAlignment);
  if (data + size > kPhysicalCapacity) return nullptr;  // excluded by the bound above
  unsigned char* result = block->storage + data;
  write_size_word(result, size);
  block->last_size_word = block->used;
  block->used = static_cast<std::uint16_t>(block->used + size + kHeaderBytes);
  block->physically_used = data + size;
  block->last_allocation = result;
  return result;
}

bool fits(const ArenaBlock* block, std::size_t size) {
  return block->used + size + kHeaderBytes < kSyntaxBlockSize;
}

}  // namespace

void* xmalloc(Compilation& c, std::size_t size) {
  if (size > kSyntaxBlockSize - kHeaderBytes) out_of_memory(c);
  if (c.syntax_first_block == nullptr) {
    c.syntax_first_block = c.syntax_current_block = new_block(c);
  }
  if (fits(c.syntax_current_block, size)) {
    if (unsigned char* result = place(c.syntax_current_block, size)) return result;
  }
  // The rest of the current block stays unused. An allocation that would
  // fill a block exactly lands here too, even in an empty block.
  ArenaBlock* block = new_block(c);
  c.syntax_current_block->next = block;
  c.syntax_current_block = block;
  return place(block, size);
}

void* xcalloc(Compilation& c, std::size_t count, std::size_t size) {
  if (size != 0 && count > kSyntaxBlockSize / size) out_of_memory(c);
  std::size_t total = count * size;
  void* result = xmalloc(c, total);
  // A shrunk and regrown last allocation can leave old bytes behind.
  std::memset(result, 0, total);
  return result;
}

std::size_t syntax_allocation_size(const void* block) {
  std::uint16_t word;
  std::memcpy(&word, static_cast<const unsigned char*>(block) - kHeaderBytes, sizeof word);
  return word;
}

void* xrealloc(Compilation& c, void* block, std::size_t newsize) {
  if (block == nullptr) return xmalloc(c, newsize);
  ArenaBlock* current = c.syntax_current_block;
  unsigned char* data = static_cast<unsigned char*>(block);
  if (current != nullptr && data == current->last_allocation &&
      newsize < kSyntaxBlockSize - kHeaderBytes - current->last_size_word) {
    std::size_t offset = static_cast<std::size_t>(data - current->storage);
    if (offset + newsize <= kPhysicalCapacity) {
      current->used = static_cast<std::uint16_t>(current->last_size_word + kHeaderBytes + newsize);
      current->physically_used = offset + newsize;
      write_size_word(data, newsize);
      return block;
    }
  }
  std::size_t oldsize = syntax_allocation_size(block);
  void* result = xmalloc(c, newsize);
  std::memcpy(result, block, oldsize < newsize ? oldsize : newsize);
  return result;
}

void xfree(void*) {}

namespace {

// Records piece, just obtained from the general heap for size bytes, at the
// front of list, so that clearing the list frees it. No piece or no record
// is error 4.
void* record_piece(Compilation& c, HeapPiece*& list, void* piece, std::size_t size) {
  if (piece == nullptr) out_of_memory(c);
  HeapPiece* node = static_cast<HeapPiece*>(std::malloc(sizeof(HeapPiece)));
  if (node == nullptr) {
    std::free(piece);
    out_of_memory(c);
  }
  node->pointer = piece;
  node->size = size;
  node->next = list;
  list = node;
  return piece;
}

}  // namespace

void* xmalloc_large(Compilation& c, std::size_t size) {
  return record_piece(c, c.syntax_large_pieces, std::calloc(1, size == 0 ? 1 : size), size);
}

unsigned long syntax_arena_generation(const Compilation& c) { return c.syntax_releases; }

void release_syntax_arena(Compilation& c) {
  ++c.syntax_releases;
  while (c.syntax_large_pieces != nullptr) {
    HeapPiece* next = c.syntax_large_pieces->next;
    std::free(c.syntax_large_pieces->pointer);
    std::free(c.syntax_large_pieces);
    c.syntax_large_pieces = next;
  }
  ArenaBlock* block = c.syntax_first_block;
  while (block != nullptr) {
    ArenaBlock* next = block->next;
    block->~ArenaBlock();
    std::free(block);
    block = next;
  }
  c.syntax_first_block = c.syntax_current_block = nullptr;
}

}  // namespace kvar
