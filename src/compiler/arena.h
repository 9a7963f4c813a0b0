// Compiler memory arenas.
//
// The syntax arena holds everything the compiler builds and everything the
// table generator builds from it: bump allocation out of blocks of 64000
// bytes, each allocation preceded by a 16-bit size word, released only as a
// whole by loesche_syntax_speicher. The most recent allocation of the current
// block can grow in place (the lexer grows identifier buffers that way).
//
// Accounting and placement: `anzahl_belegt` counts exactly size + 2 bytes per
// allocation, with no gaps, so whether a request fits in a block depends only
// on the sizes requested. The bytes handed out, however, start on an
// alignment boundary (kArenaAlignment) so that any record can live there;
// each block's storage is large enough for the padding of the largest number
// of allocations the accounting allows, and its size word sits directly
// before the bytes it describes.
//
// The run-time arena records every piece it hands out from the general heap
// and frees them all in one call. Temporary tables come from the general
// heap through xalloca and go back with xde_alloca.
//
// Every failure, including a request that can never fit, is fatal error 4.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvar {

// Capacity of one syntax-arena block as counted by `anzahl_belegt`.
constexpr std::size_t kSyntaxBlockSize = 64000;
// Alignment of every pointer handed out by the syntax arena.
constexpr std::size_t kArenaAlignment = alignof(std::max_align_t);

struct heap_element {
  // Bytes of the block in use, size words included; alignment padding is not
  // counted. At most kSyntaxBlockSize.
  std::uint16_t anzahl_belegt;
  // Physical bytes of `inhalt` in use, padding included.
  std::size_t physisch_belegt;
  // The most recent allocation of this block (its first byte), or null, and
  // the logical offset of its size word; used to grow it in place.
  unsigned char* letzte_allokation;
  std::uint16_t letzter_kopf;
  heap_element* next;
  // Zero-filled storage, aligned to kArenaAlignment.
  unsigned char* inhalt;
};

// The syntax arena: first block and current (last) block, both null while the
// arena is empty. Changed by xmalloc/xrealloc and loesche_syntax_speicher.
extern heap_element* syntax_heap;
extern heap_element* heap_to_use_syntax;

void* xmalloc(std::size_t size);

void* xcalloc(std::size_t anzahl, std::size_t size);
void* xrealloc(void* block, std::size_t newsize);
void xfree(void* pointer);
void loesche_syntax_speicher();
void init_syntax_speicher();
// How often the syntax arena has been released: what points into it is
// valid only as long as this stays the same.
unsigned long syntax_speicher_stand();

// Number of blocks in the syntax arena.
std::size_t syntax_block_anzahl();
// The requested size stored before a syntax-arena allocation.
std::size_t syntax_allokation_groesse(const void* block);

// Temporary allocations from the general heap. The two-argument form
// allocates `anzahl` elements of `size` bytes and refuses a product that
// does not fit in std::size_t.
void* xalloca(std::size_t size);
void* xalloca(std::size_t anzahl, std::size_t size);
void xde_alloca(void* pointer);

// One piece taken from the general heap and recorded so that it can be
// released with the others: the run-time arena and the large pieces of the
// syntax arena keep lists of these, newest first.
struct mini_heap {
  void* pointer;
  std::size_t size;
  mini_heap* next;
};

// Pieces too large for one syntax block (an identifier of more than 32000
// letters): taken from the general heap, recorded here, newest
// first, and released together with the syntax arena by
// loesche_syntax_speicher, so they live exactly as long as the records that
// point at them. Failure is error 4 as everywhere.
extern mini_heap* syntax_grosse_stuecke;
void* xmalloc_gross(std::size_t size);

// The run-time arena: the most recently recorded piece, or null. Changed by ymalloc, ycalloc,
// yrealloc and loesche_laufzeit_speicher.
extern mini_heap* laufzeit_heap;

void* ymalloc(std::size_t size);
void* ycalloc(std::size_t anzahl, std::size_t size);
void* yrealloc(void* block, std::size_t newsize);
void yfree(void* pointer);
void loesche_laufzeit_speicher();
void init_laufzeit_speicher();

}  // namespace kvar
