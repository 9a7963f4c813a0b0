// Compiler memory arenas.
//
// The syntax arena holds everything the compiler builds and everything the
// table generator builds from it: bump allocation out of blocks of 64000
// bytes, each allocation preceded by a 16-bit size word, released only as a
// whole by release_syntax_arena. The most recent allocation of the current
// block can grow in place (the lexer grows identifier buffers that way).
//
// Accounting and placement: `used` counts exactly size + 2 bytes per
// allocation, with no gaps, so whether a request fits in a block depends only
// on the sizes requested. The bytes handed out, however, start on an
// alignment boundary (kArenaAlignment) so that any record can live there;
// each block's storage is large enough for the padding of the largest number
// of allocations the accounting allows, and its size word sits directly
// before the bytes it describes.
//
// Every failure, including a request that can never fit, is fatal error 4.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvar {

class Compilation;

// Capacity of one syntax-arena block as counted by `used`.
constexpr std::size_t kSyntaxBlockSize = 64000;
// Alignment of every pointer handed out by the syntax arena.
constexpr std::size_t kArenaAlignment = alignof(std::max_align_t);

struct ArenaBlock {
  // Bytes of the block in use, size words included; alignment padding is not
  // counted. At most kSyntaxBlockSize.
  std::uint16_t used;
  // Physical bytes of `storage` in use, padding included.
  std::size_t physically_used;
  // The most recent allocation of this block (its first byte), or null, and
  // the logical offset of its size word; used to grow it in place.
  unsigned char* last_allocation;
  std::uint16_t last_size_word;
  ArenaBlock* next;
  // Zero-filled storage, aligned to kArenaAlignment.
  unsigned char* storage;
};

// The syntax arena of the compilation `c` (compilation.h): allocations from
// its current block, released as a whole.
void* xmalloc(Compilation& c, std::size_t size);

void* xcalloc(Compilation& c, std::size_t count, std::size_t size);
void* xrealloc(Compilation& c, void* block, std::size_t newsize);
void xfree(void* pointer);
void release_syntax_arena(Compilation& c);
// How often the syntax arena of `c` has been released: what points into it
// is valid only as long as this stays the same.
unsigned long syntax_arena_generation(const Compilation& c);

// The requested size stored before a syntax-arena allocation.
std::size_t syntax_allocation_size(const void* block);

// One piece taken from the general heap and recorded so that it can be
// released with the others: the large pieces of the syntax arena are kept
// in a list of these, newest first.
struct HeapPiece {
  void* pointer;
  std::size_t size;
  HeapPiece* next;
};

// Pieces too large for one syntax block (an identifier of more than 32000
// letters): taken from the general heap, recorded here, newest
// first, and released together with the syntax arena by
// release_syntax_arena, so they live exactly as long as the records that
// point at them. Failure is error 4 as everywhere.
void* xmalloc_large(Compilation& c, std::size_t size);

}  // namespace kvar
