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
// Each thread carves from blocks and keeps free lists of its own (as the
// general heap keeps a cache per thread), so that scores can be read and
// written in several threads at once without a lock. A slot may be released
// in another thread than the one that carved it; it then serves that
// thread's next objects. The free lists of a thread that ends are not
// reused, and blocks are never returned, so a slot stays valid whichever
// thread holds its object.
//
// Objects larger than PoolMaxSize come from the general heap. In builds with
// AddressSanitizer everything does, so that the sanitizer still sees every
// object on its own.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KVAR_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVAR_POOL_OFF 1
#endif
#endif

namespace kvar {

constexpr std::size_t PoolMaxSize = 128;

// Storage for size bytes; never nullptr. Released with PoolFree and the same size.
void* PoolAlloc(std::size_t size);
void PoolFree(void* p, std::size_t size);

#ifndef KVAR_POOL_OFF
// The free slots of each size (index = size in units of 8, 1 to
// PoolMaxSize / 8), each list threaded through its slots. A score takes and
// releases millions of them, so PoolAlloc and PoolFree work on these lists
// inline; only a new slot, carved from a block, costs a call
// (PoolCarve). One set per thread; changed only by PoolAlloc, PoolFree and
// PoolCarve.
extern thread_local void* PoolFreeSlots[PoolMaxSize / 8 + 1];

inline std::size_t PoolClassOf(std::size_t size) { return size == 0 ? 1 : (size + 7) / 8; }
#endif

// The slow ways of PoolAlloc and PoolFree: a new slot, or storage beyond the
// slot sizes.
void* PoolCarve(std::size_t size);
void PoolRelease(void* p, std::size_t size);

inline void* PoolAlloc(std::size_t size) {
#ifndef KVAR_POOL_OFF
  if (size <= PoolMaxSize) {
    void*& first = PoolFreeSlots[PoolClassOf(size)];
    if (void* slot = first) {
      first = *static_cast<void**>(slot);
      return slot;
    }
  }
#endif
  return PoolCarve(size);
}

inline void PoolFree(void* p, std::size_t size) {
#ifndef KVAR_POOL_OFF
  if (p && size <= PoolMaxSize) {
    void*& first = PoolFreeSlots[PoolClassOf(size)];
    *static_cast<void**>(p) = first;
    first = p;
    return;
  }
#endif
  PoolRelease(p, size);
}

// Texts: a zero-terminated copy of the len bytes at s, and its release. The
// size is kept in front of the text, so PoolFreeText needs only the pointer;
// a text made here must be released here and nowhere else.
char* PoolText(const char* s, std::size_t len);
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

char* PoolTextCopy(const char* s, std::size_t len);
void PoolTextRelease(char* text);

inline char* PoolText(const char* s, std::size_t len) {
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
  return PoolTextCopy(s, len);
}

inline void PoolFreeText(char* text) {
  if (!text || text[-1] == '\xFF') return;  // none, or shared
  PoolTextRelease(text);
}

}  // namespace kvar
