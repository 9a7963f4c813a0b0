#include "guido/small_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "guido/token_tree.h"
#include "guido/token_writer.h"

namespace kvar {
namespace {

// Texts of every length around the slot sizes keep their content while
// others are made and released around them, and released slots are reused
// without disturbing the texts still alive.
TEST(SmallPool, TextsKeepTheirContentAcrossReuse) {
  SmallPool pool;
  std::vector<std::string> expected;
  std::vector<char*> texts;
  for (int round = 0; round < 3; ++round) {
    for (size_t len = 0; len <= 2 * SmallPool::MaxSize; ++len) {
      std::string s;
      for (size_t i = 0; i < len; ++i) s += static_cast<char>('a' + (i + len + round) % 26);
      expected.push_back(s);
      texts.push_back(CopyText(&pool, s.c_str()));
    }
    // Release every second text; the next round fills the freed slots.
    for (size_t i = 0; i < texts.size(); i += 2) {
      Clear(&texts[i]);
      EXPECT_EQ(texts[i], nullptr);
    }
    for (size_t i = 1; i < texts.size(); i += 2)
      ASSERT_STREQ(texts[i] ? texts[i] : "(none)", expected[i].c_str()) << "text " << i;
  }
  for (size_t i = 1; i < texts.size(); i += 2)
    ASSERT_STREQ(texts[i], expected[i].c_str()) << "text " << i;
  for (char*& t : texts) Clear(&t);
}

// One-character texts may be shared; each copy is still released on its own
// and extending one leaves the others as they were.
TEST(SmallPool, ShortTextsAreIndependent) {
  SmallPool pool;
  char* a = CopyText(&pool, " ");
  char* b = CopyText(&pool, " ");
  char* e = CopyText(&pool, "");
  AppendTexts(&pool, &a, "(", ")");
  EXPECT_STREQ(a, " ()");
  EXPECT_STREQ(b, " ");
  EXPECT_STREQ(e, "");
  AppendTexts(&pool, &e, nullptr, "x");
  EXPECT_STREQ(e, "x");
  char* c = CopyChar(&pool, '#');
  EXPECT_STREQ(c, "#");
  Clear(&a);
  Clear(&b);
  Clear(&c);
  Clear(&e);
  char* again = CopyText(&pool, " ");
  EXPECT_STREQ(again, " ");
  Clear(&again);
}

// Two-character texts, shared when both are printable and copied
// otherwise, read the same through PoolText and CopyText, and extending or
// releasing one leaves the others as they were.
TEST(SmallPool, TwoCharacterTextsAreIndependent) {
  SmallPool pool;
  const std::string pairs[] = {">(",   "  ",    "~~",    " !",    "\n ",  " \n",
                               "\t\t", " \x7F", "\x1F ", "\xE9x", "x\xFF"};
  std::vector<char*> made, copied;
  for (const std::string& p : pairs) {
    made.push_back(PoolText(&pool, p.data(), 2));
    copied.push_back(CopyText(&pool, p.c_str()));
  }
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(std::string(made[i]), pairs[i]) << i;
    EXPECT_EQ(std::string(copied[i]), pairs[i]) << i;
    AppendTexts(&pool, &made[i], "+", nullptr);
    EXPECT_EQ(std::string(made[i]), pairs[i] + "+") << i;
    EXPECT_EQ(std::string(copied[i]), pairs[i]) << i;
    Clear(&made[i]);
  }
  for (size_t i = 0; i < copied.size(); ++i) {
    char* again = CopyText(&pool, pairs[i].c_str());
    EXPECT_EQ(std::string(copied[i]), pairs[i]) << i;
    EXPECT_EQ(std::string(again), pairs[i]) << i;
    Clear(&again);
    Clear(&copied[i]);
  }
}

// Tokens of different classes come from the pool and go back to it with the
// size of their own class: slots freed by one class are taken by another
// without mixing up their contents.
TEST(SmallPool, TokensOfEveryClassAreReleased) {
  SmallPool pool;
  for (int round = 0; round < 1000; ++round) {
    GuidoToken* chain = new (pool) GuidoTagBegin(50, new (pool) GuidoParamReal(0.25, ">("), "<");
    chain->Next = new (pool) GuidoComma(" ");
    chain->Next->Next = new (pool) GuidoSequence(new (pool) GuidoParamText("x", " "), "[");
    chain->Next->Next->Next = new (pool) GuidoNote("c", "#", 1, frac(1, 4), " ");
    std::ostringstream out;
    GuidoWriteState state;
    chain->Next->Stream(out, 0, state);  // the comma, the sequence and its contents
    std::string text = out.str();
    EXPECT_EQ(text.substr(0, 8), ", [ \"x\"]") << "round " << round;
    delete chain;
  }
}

// The store keeps the blocks given back up to its bound, frees the rest at
// once and what it keeps when it ends (the sanitizer build's leak check
// sees a block lost on either path), and hands the kept ones out again.
TEST(PoolBlocks, KeepsUpToItsBoundAndHandsBlocksOutAgain) {
  for (size_t bound : {size_t(0), size_t(1), size_t(3)}) {
    PoolBlocks store(bound);
    EXPECT_EQ(store.Take(), nullptr);
    std::vector<void*> given;
    for (int i = 0; i < 5; ++i) {
      void* block = PoolBlocks::NewBlock();
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % PoolBlocks::kBlockSize, 0u);
      given.push_back(block);
      store.Give(block);
      EXPECT_EQ(store.Kept(), std::min<size_t>(given.size(), bound)) << bound;
    }
    store.Give(nullptr);
    EXPECT_EQ(store.Kept(), bound);
    // The first bound blocks were kept, the later ones freed.
    std::vector<void*> taken;
    while (void* block = store.Take()) taken.push_back(block);
    EXPECT_EQ(taken.size(), bound);
    for (void* block : taken)
      EXPECT_NE(std::find(given.begin(), given.begin() + bound, block), given.begin() + bound);
    // Given back again, they stay for the store's end.
    for (void* block : taken) store.Give(block);
    EXPECT_EQ(store.Kept(), bound);
  }
}

// A slot's block: its address masked to the block size.
std::uintptr_t BlockOf(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t(PoolBlocks::kBlockSize) - 1);
}

// Pools that take their blocks from a store give each block back once the
// pool has ended and the block's objects are gone (at the pool's end, or
// with the last object that outlived it), and the next pool carves its
// objects from those blocks; the store's bound holds across pools.
TEST(PoolBlocks, PoolsGiveTheirBlocksBackForTheNextPool) {
  if (kAddressSanitizer) GTEST_SKIP() << "the pool is off in sanitizer builds";
  PoolBlocks store(2);
  // Slots of 128 bytes: about 16,000 a block, so 40,000 take three blocks.
  const size_t count = 40000;
  std::vector<std::uintptr_t> blocks;
  {
    SmallPool pool;
    pool.TakeBlocksFrom(&store);
    std::vector<void*> slots;
    for (size_t i = 0; i < count; ++i) {
      slots.push_back(pool.Allocate(SmallPool::MaxSize));
      std::memset(slots.back(), 0x5A, SmallPool::MaxSize);
      if (std::find(blocks.begin(), blocks.end(), BlockOf(slots.back())) == blocks.end())
        blocks.push_back(BlockOf(slots.back()));
    }
    EXPECT_EQ(blocks.size(), 3u);
    for (void* slot : slots) SmallPool::Release(slot, SmallPool::MaxSize);
    EXPECT_EQ(store.Kept(), 0u) << "the pool still lives";
  }
  EXPECT_EQ(store.Kept(), 2u) << "three blocks given back, two kept";

  // The next pool's objects outlive it: its block goes back with the last.
  std::vector<void*> left;
  {
    SmallPool pool;
    pool.TakeBlocksFrom(&store);
    for (int i = 0; i < 10; ++i) left.push_back(pool.Allocate(24));
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), BlockOf(left[0])), blocks.end());
    EXPECT_EQ(store.Kept(), 1u);
  }
  for (size_t i = 0; i + 1 < left.size(); ++i) SmallPool::Release(left[i], 24);
  EXPECT_EQ(store.Kept(), 1u) << "one object still holds its block";
  SmallPool::Release(left.back(), 24);
  EXPECT_EQ(store.Kept(), 2u);

  // A pool without the store does not give its blocks to it.
  {
    SmallPool pool;
    SmallPool::Release(pool.Allocate(16), 16);
  }
  EXPECT_EQ(store.Kept(), 2u);
}

// A token tree read into a pool with a store goes back to the store with
// the tree, and a second tree from the same blocks reads the same.
TEST(PoolBlocks, TreesMadeFromKeptBlocksAreWhole) {
  PoolBlocks store;
  std::string first;
  for (int round = 0; round < 3; ++round) {
    SmallPool pool;
    pool.TakeBlocksFrom(&store);
    GuidoToken* chain = new (pool) GuidoTagBegin(50, new (pool) GuidoParamReal(0.25, ">("), "<");
    chain->Next = new (pool) GuidoComma(" ");
    chain->Next->Next = new (pool) GuidoNote("c", "#", 1, frac(1, 4), " ");
    std::ostringstream out;
    GuidoWriteState state;
    chain->Next->Stream(out, 0, state);
    if (round == 0) first = out.str();
    EXPECT_EQ(out.str(), first) << "round " << round;
    delete chain;
  }
  EXPECT_LE(store.Kept(), store.Bound());
  if (!kAddressSanitizer) {
    EXPECT_EQ(store.Kept(), 1u);
  }
}

}  // namespace
}  // namespace kvar
