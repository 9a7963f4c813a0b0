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

using Bericht = std::optional<std::pair<int, int>>;

bool path_search(const Dependencies& g, int a, std::vector<char>& on_path, Bericht& bericht) {
  for (int j : g[a]) {
    if (on_path[j]) {
      bericht = std::make_pair(a, j);
      return true;
    }
    on_path[j] = 1;
    if (path_search(g, j, on_path, bericht)) return true;
    on_path[j] = 0;
  }
  return false;
}

Bericht referenz(const Dependencies& g) {
  std::vector<char> on_path(g.size(), 0);
  Bericht bericht;
  for (int i = 0; i < static_cast<int>(g.size()); ++i) {
    on_path[i] = 1;
    if (path_search(g, i, on_path, bericht)) return bericht;
    on_path[i] = 0;
  }
  return bericht;
}

struct Gemeldet {
  std::pair<int, int> kante;
};

Bericht wanted(const Dependencies& g) {
  try {
    find_cycle(g, [](int a, int j) { throw Gemeldet{{a, j}}; });
  } catch (const Gemeldet& m) {
    return m.kante;
  }
  return std::nullopt;
}

TEST(CycleSearch, ReportsTheSameFirstCycleAsThePlainSearch) {
  std::mt19937 zufall(12345);
  int with_cycle = 0;
  for (int runde = 0; runde < 20000; ++runde) {
    int n = 1 + static_cast<int>(zufall() % 8);
    int dichte = 5 + static_cast<int>(zufall() % 40);  // percent
    Dependencies g(n);
    for (int a = 0; a < n; ++a)
      for (int j = 0; j < n; ++j)
        if (static_cast<int>(zufall() % 100) < dichte) g[a].push_back(j);
    Bericht erwartet = referenz(g);
    if (erwartet) ++with_cycle;
    ASSERT_EQ(wanted(g), erwartet) << "round " << runde;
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
