// The cycle search must report exactly what a plain depth-first search with
// path flags only reports (the first dependency that closes a cycle, from the
// node it leaves to the node it reaches), however the graph is shaped. The
// plain search is kept here as the reference; it is exponential in general,
// so the graphs are small and many.
#include "compiler/cycle_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <utility>

namespace kvar {
namespace {

using Found = std::optional<std::pair<int, int>>;

bool path_search(const Dependencies& g, int a, std::vector<char>& on_path, Found& found) {
  for (int j : g[a]) {
    if (on_path[j]) {
      found = std::make_pair(a, j);
      return true;
    }
    on_path[j] = 1;
    if (path_search(g, j, on_path, found)) return true;
    on_path[j] = 0;
  }
  return false;
}

Found reference(const Dependencies& g) {
  std::vector<char> on_path(g.size(), 0);
  Found found;
  for (int i = 0; i < static_cast<int>(g.size()); ++i) {
    on_path[i] = 1;
    if (path_search(g, i, on_path, found)) return found;
    on_path[i] = 0;
  }
  return found;
}

struct Reported {
  std::pair<int, int> edge;
};

Found wanted(const Dependencies& g) {
  try {
    find_cycle(g, [](int a, int j) { throw Reported{{a, j}}; });
  } catch (const Reported& m) {
    return m.edge;
  }
  return std::nullopt;
}

TEST(CycleSearch, ReportsTheSameFirstCycleAsThePlainSearch) {
  std::mt19937 random(12345);
  int with_cycle = 0;
  for (int round = 0; round < 20000; ++round) {
    int n = 1 + static_cast<int>(random() % 8);
    int density = 5 + static_cast<int>(random() % 40);  // percent
    Dependencies g(n);
    for (int a = 0; a < n; ++a)
      for (int j = 0; j < n; ++j)
        if (static_cast<int>(random() % 100) < density) g[a].push_back(j);
    Found expected = reference(g);
    if (expected) ++with_cycle;
    ASSERT_EQ(wanted(g), expected) << "round " << round;
  }
  // Both outcomes must have been exercised often.
  EXPECT_GT(with_cycle, 2000);
  EXPECT_LT(with_cycle, 18000);
}

TEST(CycleSearch, HandlesLongChainsAndDenseSharingWithoutCycles) {
  // Node i depends on i+1 and i+2: exponentially many paths for the plain
  // search, and a chain too deep for a recursive one.
  const int n = 100000;
  Dependencies g(n);
  for (int i = 0; i + 1 < n; ++i) {
    g[i].push_back(i + 1);
    if (i + 2 < n) g[i].push_back(i + 2);
  }
  EXPECT_EQ(wanted(g), std::nullopt);
  g[n - 1].push_back(0);
  EXPECT_EQ(wanted(g), std::make_pair(n - 1, 0));
}

TEST(CycleSearch, OrdersAndMergesRepeatedDependencies) {
  Dependencies g = {{2, 1, 2}, {0}, {}};
  sort_dependencies(g);
  EXPECT_EQ(g, (Dependencies{{1, 2}, {0}, {}}));
  EXPECT_EQ(wanted(g), std::make_pair(1, 0));
}

}  // namespace
}  // namespace kvar
