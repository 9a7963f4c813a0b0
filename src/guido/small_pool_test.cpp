#include "guido/small_pool.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kvar
