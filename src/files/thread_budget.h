// The threads that the runs of one process share. A folder run converts
// /jobs scores at a time, each on a thread of its own, and a conversion
// may want threads beside its own for a while (a large MusicXML score has
// its memory filled ahead of its parser). So that all of them together
// stay within the jobs asked for, each takes its threads from one budget:
// a worker takes one while it converts a score, a helper takes what is
// free and never waits for more, and every thread taken is given back.
// The budget is the folder run's object, passed to every conversion it
// runs; a run without one takes the threads it wants.
#pragma once

#include <algorithm>
#include <atomic>

namespace kvar {

class ThreadBudget {
 public:
  explicit ThreadBudget(int threads) : free_(threads) {}
  ThreadBudget(const ThreadBudget&) = delete;
  ThreadBudget& operator=(const ThreadBudget&) = delete;

  // Takes up to most threads of those free, without waiting; how many
  // were taken (0 when none is free).
  int Take(int most) {
    int free = free_.load(std::memory_order_relaxed);
    for (;;) {
      const int taken = std::min(free, most);
      if (taken <= 0) return 0;
      if (free_.compare_exchange_weak(free, free - taken, std::memory_order_acq_rel)) return taken;
    }
  }
  // Gives back threads taken.
  void Give(int threads) {
    if (threads > 0) free_.fetch_add(threads, std::memory_order_acq_rel);
  }
  int Free() const { return free_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> free_;
};

// Takes up to most threads of budget for as long as it lives; without a
// budget it has them all.
class BudgetedThreads {
 public:
  BudgetedThreads(ThreadBudget* budget, int most)
      : budget_(budget), count_(budget ? budget->Take(most) : most) {}
  ~BudgetedThreads() {
    if (budget_) budget_->Give(count_);
  }
  BudgetedThreads(const BudgetedThreads&) = delete;
  BudgetedThreads& operator=(const BudgetedThreads&) = delete;
  int Count() const { return count_; }

 private:
  ThreadBudget* budget_;
  int count_;
};

}  // namespace kvar
