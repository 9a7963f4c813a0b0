// Tests of the compiler arenas: the block accounting of the syntax arena,
// growth in place, the refusal of requests that cannot fit and alignment.
#include "compiler/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compiler/compilation.h"
#include "compiler/messages.h"

namespace kvar {
namespace {

// The fill level of every block of `c`, first block first: "0 64000".
std::string blocks(const Compilation& c) {
  std::string out;
  for (ArenaBlock* b = c.syntax_first_block; b != nullptr; b = b->next) {
    if (!out.empty()) out += ' ';
    out += std::to_string(b->used);
  }
  return out;
}

// The message of the fatal error that `f` raises, or "" if it raises none.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const CompilerError& e) {
    return std::to_string(e.nr()) + ": " + e.what();
  }
  return "";
}

class SyntaxArena : public ::testing::Test {
 protected:
  Compilation c;
};

TEST_F(SyntaxArena, BlockAccounting) {
  struct Row {
    std::vector<std::size_t> requests;
    std::string expected;
  };
  const Row rows[] = {
      {{}, ""},
      {{10}, "12"},
      {{10, 0, 5}, "21"},
      // Exactly filling a block always opens a new one, even an empty one.
      {{63998}, "0 64000"},
      {{63997}, "63999"},
      {{31998, 31998}, "32000 32000"},
      {{31998, 31997}, "63999"},
      {{63997, 0}, "63999 2"},
      {{100, 63998, 1}, "102 64000 3"},
  };
  for (const Row& row : rows) {
    release_syntax_arena(c);
    for (std::size_t size : row.requests) xmalloc(c, size);
    EXPECT_EQ(row.expected, blocks(c)) << "after " << row.requests.size() << " requests";
  }
}

TEST_F(SyntaxArena, TooLargeRequestsAreOutOfMemory) {
  const std::string error4 = "4: Speichermangel !";
  EXPECT_EQ(error4, error_of([&] { xmalloc(c, 63999); }));
  EXPECT_EQ(error4, error_of([&] { xmalloc(c, SIZE_MAX); }));
  EXPECT_EQ(error4, error_of([&] { xmalloc(c, SIZE_MAX - 1); }));
  void* p = xmalloc(c, 10);
  EXPECT_EQ(error4, error_of([&] { xrealloc(c, p, 63999); }));
  // Products that would wrap around into a small size are refused, never
  // served with a short block.
  EXPECT_EQ(error4, error_of([&] { xcalloc(c, 65536, 65536); }));
  EXPECT_EQ(error4, error_of([&] { xcalloc(c, SIZE_MAX / 2 + 2, 2); }));
  EXPECT_EQ(error4, error_of([&] { xcalloc(c, 32000, 2); }));
  EXPECT_EQ("12", blocks(c));
}

TEST_F(SyntaxArena, GrowthInPlaceAndByCopy) {
  char* older = static_cast<char*>(xmalloc(c, 10));
  std::strcpy(older, "older");
  char* last = static_cast<char*>(xmalloc(c, 10));
  std::strcpy(last, "last");
  EXPECT_EQ("24", blocks(c));

  // The most recent allocation grows where it is.
  EXPECT_EQ(last, xrealloc(c, last, 20));
  EXPECT_EQ(20u, syntax_allocation_size(last));
  EXPECT_EQ("34", blocks(c));
  EXPECT_STREQ("last", last);

  // An older one is copied to a new allocation; the old one is abandoned.
  char* moved = static_cast<char*>(xrealloc(c, older, 30));
  EXPECT_NE(older, moved);
  EXPECT_STREQ("older", moved);
  EXPECT_EQ("66", blocks(c));

  // Shrinking the last allocation gives the bytes back to the block.
  EXPECT_EQ(moved, xrealloc(c, moved, 6));
  EXPECT_EQ("42", blocks(c));
  EXPECT_STREQ("older", moved);

  // A growth that would reach the end of the block moves to a new block.
  char* big = static_cast<char*>(xrealloc(c, moved, 63963));
  EXPECT_EQ(moved, big);
  EXPECT_EQ("63999", blocks(c));
  char* copied = static_cast<char*>(xrealloc(c, big, 63996));
  EXPECT_NE(big, copied);
  EXPECT_STREQ("older", copied);
  EXPECT_EQ("63999 63998", blocks(c));
  // A null block is a fresh allocation.
  EXPECT_NE(nullptr, xrealloc(c, nullptr, 4));
  EXPECT_EQ("63999 63998 6", blocks(c));
}

TEST_F(SyntaxArena, ClearingAndFreeing) {
  void* p = xmalloc(c, 500);
  xmalloc(c, 63600);
  EXPECT_EQ("502 63602", blocks(c));
  xfree(p);
  EXPECT_EQ("502 63602", blocks(c));
  release_syntax_arena(c);
  EXPECT_EQ(nullptr, c.syntax_first_block);
  EXPECT_EQ(nullptr, c.syntax_current_block);
  xmalloc(c, 8);
  EXPECT_EQ("10", blocks(c));
  EXPECT_EQ(c.syntax_first_block, c.syntax_current_block);
  release_syntax_arena(c);
  EXPECT_EQ("", blocks(c));
}

TEST_F(SyntaxArena, MemoryIsZeroAndAligned) {
  // Sizes that leave odd offsets behind them must not misalign what follows.
  for (std::size_t size : {1u, 3u, 0u, 7u, 10u, 2u, 33u}) {
    unsigned char* p = static_cast<unsigned char*>(xmalloc(c, size));
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % kArenaAlignment) << size;
    for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(0, p[i]);
    std::memset(p, 0xAB, size);
  }
  // Even bytes given back by shrinking come back zeroed from xcalloc.
  unsigned char* dirty = static_cast<unsigned char*>(xmalloc(c, 40));
  std::memset(dirty, 0xCD, 40);
  xrealloc(c, dirty, 0);
  unsigned char* clean = static_cast<unsigned char*>(xcalloc(c, 4, 10));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(0, clean[i]);
  double* record = static_cast<double*>(xcalloc(c, 3, sizeof(double)));
  record[2] = 1.5;
  EXPECT_EQ(1.5, record[2]);
}

TEST_F(SyntaxArena, ManySmallAllocationsFillBlocksExactly) {
  // 31999 empty allocations take 63998 bytes; one more reaches 64000.
  for (int i = 0; i < 31999; ++i) xmalloc(c, 0);
  EXPECT_EQ("63998", blocks(c));
  xmalloc(c, 0);
  EXPECT_EQ("63998 2", blocks(c));
}

}  // namespace
}  // namespace kvar
