// Tests of the compiler arenas: the block accounting of the syntax arena,
// growth in place, the refusal of requests that cannot fit, alignment, and
// the run-time arena.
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

// The fill level of every block, first block first: "0 64000".
std::string blocks() {
  std::string out;
  for (ArenaBlock* b = compilation().syntax_first_block; b != nullptr; b = b->next) {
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
  void SetUp() override { release_syntax_arena(); }
  void TearDown() override { release_syntax_arena(); }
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
    release_syntax_arena();
    for (std::size_t size : row.requests) xmalloc(size);
    EXPECT_EQ(row.expected, blocks()) << "after " << row.requests.size() << " requests";
  }
}

TEST_F(SyntaxArena, TooLargeRequestsAreOutOfMemory) {
  const std::string error4 = "4: Speichermangel !";
  EXPECT_EQ(error4, error_of([] { xmalloc(63999); }));
  EXPECT_EQ(error4, error_of([] { xmalloc(SIZE_MAX); }));
  EXPECT_EQ(error4, error_of([] { xmalloc(SIZE_MAX - 1); }));
  void* p = xmalloc(10);
  EXPECT_EQ(error4, error_of([p] { xrealloc(p, 63999); }));
  // Products that would wrap around into a small size are refused, never
  // served with a short block.
  EXPECT_EQ(error4, error_of([] { xcalloc(65536, 65536); }));
  EXPECT_EQ(error4, error_of([] { xcalloc(SIZE_MAX / 2 + 2, 2); }));
  EXPECT_EQ(error4, error_of([] { xcalloc(32000, 2); }));
  EXPECT_EQ(error4, error_of([] { xalloca(SIZE_MAX / 4 + 1, 8); }));
  EXPECT_EQ(error4, error_of([] { ycalloc(SIZE_MAX / 2 + 2, 2); }));
  EXPECT_EQ("12", blocks());
}

TEST_F(SyntaxArena, GrowthInPlaceAndByCopy) {
  char* older = static_cast<char*>(xmalloc(10));
  std::strcpy(older, "older");
  char* last = static_cast<char*>(xmalloc(10));
  std::strcpy(last, "last");
  EXPECT_EQ("24", blocks());

  // The most recent allocation grows where it is.
  EXPECT_EQ(last, xrealloc(last, 20));
  EXPECT_EQ(20u, syntax_allocation_size(last));
  EXPECT_EQ("34", blocks());
  EXPECT_STREQ("last", last);

  // An older one is copied to a new allocation; the old one is abandoned.
  char* moved = static_cast<char*>(xrealloc(older, 30));
  EXPECT_NE(older, moved);
  EXPECT_STREQ("older", moved);
  EXPECT_EQ("66", blocks());

  // Shrinking the last allocation gives the bytes back to the block.
  EXPECT_EQ(moved, xrealloc(moved, 6));
  EXPECT_EQ("42", blocks());
  EXPECT_STREQ("older", moved);

  // A growth that would reach the end of the block moves to a new block.
  char* big = static_cast<char*>(xrealloc(moved, 63963));
  EXPECT_EQ(moved, big);
  EXPECT_EQ("63999", blocks());
  char* copied = static_cast<char*>(xrealloc(big, 63996));
  EXPECT_NE(big, copied);
  EXPECT_STREQ("older", copied);
  EXPECT_EQ("63999 63998", blocks());
  // A null block is a fresh allocation.
  EXPECT_NE(nullptr, xrealloc(nullptr, 4));
  EXPECT_EQ("63999 63998 6", blocks());
}

TEST_F(SyntaxArena, ClearingAndFreeing) {
  void* p = xmalloc(500);
  xmalloc(63600);
  EXPECT_EQ("502 63602", blocks());
  xfree(p);
  EXPECT_EQ("502 63602", blocks());
  release_syntax_arena();
  EXPECT_EQ(nullptr, compilation().syntax_first_block);
  EXPECT_EQ(nullptr, compilation().syntax_current_block);
  xmalloc(8);
  EXPECT_EQ("10", blocks());
  EXPECT_EQ(compilation().syntax_first_block, compilation().syntax_current_block);
  init_syntax_arena();
  EXPECT_EQ("", blocks());
}

TEST_F(SyntaxArena, MemoryIsZeroAndAligned) {
  // Sizes that leave odd offsets behind them must not misalign what follows.
  for (std::size_t size : {1u, 3u, 0u, 7u, 10u, 2u, 33u}) {
    unsigned char* p = static_cast<unsigned char*>(xmalloc(size));
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % kArenaAlignment) << size;
    for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(0, p[i]);
    std::memset(p, 0xAB, size);
  }
  // Even bytes given back by shrinking come back zeroed from xcalloc.
  unsigned char* dirty = static_cast<unsigned char*>(xmalloc(40));
  std::memset(dirty, 0xCD, 40);
  xrealloc(dirty, 0);
  unsigned char* clean = static_cast<unsigned char*>(xcalloc(4, 10));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(0, clean[i]);
  double* record = static_cast<double*>(xcalloc(3, sizeof(double)));
  record[2] = 1.5;
  EXPECT_EQ(1.5, record[2]);
}

TEST_F(SyntaxArena, ManySmallAllocationsFillBlocksExactly) {
  // 31999 empty allocations take 63998 bytes; one more reaches 64000.
  for (int i = 0; i < 31999; ++i) xmalloc(0);
  EXPECT_EQ("63998", blocks());
  xmalloc(0);
  EXPECT_EQ("63998 2", blocks());
}

TEST(RuntimeArena, RecordsAndFreesEveryPiece) {
  release_runtime_arena();
  char* a = static_cast<char*>(ymalloc(6));
  std::strcpy(a, "hello");
  int* zeros = static_cast<int*>(ycalloc(4, sizeof(int)));
  EXPECT_EQ(0, zeros[3]);
  char* b = static_cast<char*>(yrealloc(a, 12));
  EXPECT_NE(a, b);
  EXPECT_STREQ("hello", b);
  char* c = static_cast<char*>(yrealloc(b, 3));
  EXPECT_EQ(0, std::memcmp(c, "hel", 3));
  yfree(c);
  int count = 0;
  for (HeapPiece* n = compilation().runtime_pieces; n != nullptr; n = n->next) ++count;
  EXPECT_EQ(4, count);
  EXPECT_EQ(c, compilation().runtime_pieces->pointer);
  init_runtime_arena();
  EXPECT_EQ(nullptr, compilation().runtime_pieces);
}

TEST(TemporaryAllocations, AllocateAndReturn) {
  int* table = static_cast<int*>(xalloca(1000, sizeof(int)));
  table[999] = 7;
  EXPECT_EQ(7, table[999]);
  xde_alloca(table);
  xde_alloca(xalloca(0));
}

}  // namespace
}  // namespace kvar
