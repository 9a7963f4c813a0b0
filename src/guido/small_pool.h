// Small-object pool for score tokens and their texts.
//
// A score of a million notes holds several million tokens and texts of a few
// bytes each (separators, note names, accidentals). Taken one by one from the
// general heap, each costs a heap header and a round trip through the
// allocator; the pool carves them from large blocks instead, in slots of a
// multiple of 8 bytes, and keeps one free list per slot size, so a released
// slot is reused by the next object of that size. Blocks are never returned:
// the trees live until the program ends, and released slots serve the next
// objects.
//
// Objects larger than PoolMaxSize come from the general heap. In builds with
// AddressSanitizer everything does, so that the sanitizer still sees every
// object on its own.
#pragma once

#include <cstddef>

namespace kvar {

constexpr std::size_t PoolMaxSize = 128;

// Storage for size bytes; never nullptr. Released with PoolFree and the same size.
void* PoolAlloc(std::size_t size);
void PoolFree(void* p, std::size_t size);

// Texts: a zero-terminated copy of the len bytes at s, and its release. The
// size is kept in front of the text, so PoolFreeText needs only the pointer;
// a text made here must be released here and nowhere else.
char* PoolText(const char* s, std::size_t len);
void PoolFreeText(char* text);

}  // namespace kvar
