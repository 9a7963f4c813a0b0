// Compiler memory arenas: the syntax arena (bump allocation in blocks,
// released as a whole), temporary allocations and the run-time arena.
//
// A syntax block keeps two fill levels. The logical one, `anzahl_belegt`,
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

#include "compiler/messages.h"

namespace kvar {

heap_element* syntax_heap = nullptr;
heap_element* heap_to_use_syntax = nullptr;
mini_heap* laufzeit_heap = nullptr;
mini_heap* syntax_grosse_stuecke = nullptr;

namespace {

constexpr std::size_t kHeaderBytes = 2;
constexpr std::size_t kPhysicalCapacity =
    kSyntaxBlockSize + (kSyntaxBlockSize / kHeaderBytes) * (kArenaAlignment - 1);

constexpr std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

constexpr std::size_t kStorageOffset = round_up(sizeof(heap_element), kArenaAlignment);

[[noreturn]] void out_of_memory() { fatal_error(4); }

heap_element* new_block() {
  // One zero-filled piece: the block record, then its storage.
  void* raw = std::calloc(1, kStorageOffset + kPhysicalCapacity);
  if (raw == nullptr) out_of_memory();
  heap_element* block = new (raw) heap_element();
  block->inhalt = static_cast<unsigned char*>(raw) + kStorageOffset;
  return block;
}

void write_size_word(unsigned char* data, std::size_t size) {
  std::uint16_t word = static_cast<std::uint16_t>(size);
  std::memcpy(data - kHeaderBytes, &word, sizeof word);
}

// Places an allocation of `size` bytes at the end of `block`; the caller has
// checked that it fits logically.
unsigned char* place(heap_element* block, std::size_t size) {
  std::size_t data = round_up(block->physisch_belegt + kHeaderBytes, kArenaAlignment);
  if (data + size > kPhysicalCapacity) return nullptr;  // excluded by the bound above
  unsigned char* result = block->inhalt + data;
  write_size_word(result, size);
  block->letzter_kopf = block->anzahl_belegt;
  block->anzahl_belegt = static_cast<std::uint16_t>(block->anzahl_belegt + size + kHeaderBytes);
  block->physisch_belegt = data + size;
  block->letzte_allokation = result;
  return result;
}

bool fits(const heap_element* block, std::size_t size) {
  return block->anzahl_belegt + size + kHeaderBytes < kSyntaxBlockSize;
}

}  // namespace

void* xmalloc(std::size_t size) {
  if (size > kSyntaxBlockSize - kHeaderBytes) out_of_memory();
  if (syntax_heap == nullptr) {
    syntax_heap = heap_to_use_syntax = new_block();
  }
  if (fits(heap_to_use_syntax, size)) {
    if (unsigned char* result = place(heap_to_use_syntax, size)) return result;
  }
  // The rest of the current block stays unused. An allocation that would
  // fill a block exactly lands here too, even in an empty block.
  heap_element* block = new_block();
  heap_to_use_syntax->next = block;
  heap_to_use_syntax = block;
  return place(block, size);
}

void* xcalloc(std::size_t anzahl, std::size_t size) {
  if (size != 0 && anzahl > kSyntaxBlockSize / size) out_of_memory();
  std::size_t total = anzahl * size;
  void* result = xmalloc(total);
  // A shrunk and regrown last allocation can leave old bytes behind.
  std::memset(result, 0, total);
  return result;
}

std::size_t syntax_allokation_groesse(const void* block) {
  std::uint16_t word;
  std::memcpy(&word, static_cast<const unsigned char*>(block) - kHeaderBytes, sizeof word);
  return word;
}

void* xrealloc(void* block, std::size_t newsize) {
  if (block == nullptr) return xmalloc(newsize);
  heap_element* current = heap_to_use_syntax;
  unsigned char* data = static_cast<unsigned char*>(block);
  if (current != nullptr && data == current->letzte_allokation &&
      newsize < kSyntaxBlockSize - kHeaderBytes - current->letzter_kopf) {
    std::size_t offset = static_cast<std::size_t>(data - current->inhalt);
    if (offset + newsize <= kPhysicalCapacity) {
      current->anzahl_belegt =
          static_cast<std::uint16_t>(current->letzter_kopf + kHeaderBytes + newsize);
      current->physisch_belegt = offset + newsize;
      write_size_word(data, newsize);
      return block;
    }
  }
  std::size_t oldsize = syntax_allokation_groesse(block);
  void* result = xmalloc(newsize);
  std::memcpy(result, block, oldsize < newsize ? oldsize : newsize);
  return result;
}

void xfree(void*) {}

namespace {

// Records piece, just obtained from the general heap for size bytes, at the
// front of liste, so that clearing the list frees it. No piece or no record
// is error 4.
void* aufzeichnen(mini_heap*& liste, void* piece, std::size_t size) {
  if (piece == nullptr) out_of_memory();
  mini_heap* node = static_cast<mini_heap*>(std::malloc(sizeof(mini_heap)));
  if (node == nullptr) {
    std::free(piece);
    out_of_memory();
  }
  node->pointer = piece;
  node->size = size;
  node->next = liste;
  liste = node;
  return piece;
}

}  // namespace

void* xmalloc_gross(std::size_t size) {
  return aufzeichnen(syntax_grosse_stuecke, std::calloc(1, size == 0 ? 1 : size), size);
}

namespace {
unsigned long syntax_freigaben = 0;  // releases of the syntax arena so far
}  // namespace

unsigned long syntax_speicher_stand() { return syntax_freigaben; }

void loesche_syntax_speicher() {
  ++syntax_freigaben;
  while (syntax_grosse_stuecke != nullptr) {
    mini_heap* next = syntax_grosse_stuecke->next;
    std::free(syntax_grosse_stuecke->pointer);
    std::free(syntax_grosse_stuecke);
    syntax_grosse_stuecke = next;
  }
  heap_element* block = syntax_heap;
  while (block != nullptr) {
    heap_element* next = block->next;
    block->~heap_element();
    std::free(block);
    block = next;
  }
  syntax_heap = heap_to_use_syntax = nullptr;
}

void init_syntax_speicher() { loesche_syntax_speicher(); }

std::size_t syntax_block_anzahl() {
  std::size_t count = 0;
  for (heap_element* block = syntax_heap; block != nullptr; block = block->next) ++count;
  return count;
}

void* xalloca(std::size_t size) {
  void* result = std::malloc(size == 0 ? 1 : size);
  if (result == nullptr) out_of_memory();
  return result;
}

void* xalloca(std::size_t anzahl, std::size_t size) {
  if (size != 0 && anzahl > static_cast<std::size_t>(-1) / size) out_of_memory();
  return xalloca(anzahl * size);
}

void xde_alloca(void* pointer) { std::free(pointer); }

void* ymalloc(std::size_t size) {
  return aufzeichnen(laufzeit_heap, std::malloc(size == 0 ? 1 : size), size);
}

void* ycalloc(std::size_t anzahl, std::size_t size) {
  if (size != 0 && anzahl > static_cast<std::size_t>(-1) / size) out_of_memory();
  std::size_t total = anzahl * size;
  void* result = ymalloc(total);
  std::memset(result, 0, total);
  return result;
}

void* yrealloc(void* block, std::size_t newsize) {
  std::size_t oldsize = 0;
  for (mini_heap* node = laufzeit_heap; block != nullptr && node != nullptr; node = node->next) {
    if (node->pointer == block) {
      oldsize = node->size;
      break;
    }
  }
  void* result = ymalloc(newsize);
  if (block != nullptr) std::memcpy(result, block, oldsize < newsize ? oldsize : newsize);
  return result;
}

void yfree(void*) {}

void loesche_laufzeit_speicher() {
  while (laufzeit_heap != nullptr) {
    mini_heap* next = laufzeit_heap->next;
    std::free(laufzeit_heap->pointer);
    std::free(laufzeit_heap);
    laufzeit_heap = next;
  }
}

void init_laufzeit_speicher() { loesche_laufzeit_speicher(); }

}  // namespace kvar
