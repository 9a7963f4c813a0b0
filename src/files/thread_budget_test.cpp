// The shared threads: a worker's thread and a helper's share one budget;
// a helper takes only what is free and never waits; every thread goes
// back; many takers at once never take more than there is.
#include "files/thread_budget.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kvar {
namespace {

TEST(ThreadBudget, TakesWhatIsFreeAndGivesItBack) {
  ThreadBudget budget(4);
  {
    BudgetedThreads worker(&budget, 1);
    EXPECT_EQ(worker.Count(), 1);
    BudgetedThreads fillers(&budget, 8);  // wants 8, gets the 3 free
    EXPECT_EQ(fillers.Count(), 3);
    BudgetedThreads none(&budget, 8);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(budget.Free(), 0);
  }
  EXPECT_EQ(budget.Free(), 4);
  // Without a budget, a run has what it asks for.
  EXPECT_EQ(BudgetedThreads(nullptr, 8).Count(), 8);
}

TEST(ThreadBudget, ManyTakersNeverTakeMoreThanThereIs) {
  ThreadBudget budget(6);
  std::atomic<int> held{0}, most{0};
  std::vector<std::thread> takers;
  for (int t = 0; t < 8; ++t)
    takers.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        BudgetedThreads taken(&budget, 1 + i % 3);
        const int now = held.fetch_add(taken.Count()) + taken.Count();
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        held.fetch_sub(taken.Count());
      }
    });
  for (std::thread& t : takers) t.join();
  EXPECT_LE(most.load(), 6);
  EXPECT_EQ(budget.Free(), 6);
}

}  // namespace
}  // namespace kvar
