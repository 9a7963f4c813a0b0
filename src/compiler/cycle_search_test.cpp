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

bool pfad_suche(const Abhaengigkeiten& g, int a, std::vector<char>& auf_pfad, Bericht& bericht) {
  for (int j : g[a]) {
    if (auf_pfad[j]) {
      bericht = std::make_pair(a, j);
      return true;
    }
    auf_pfad[j] = 1;
    if (pfad_suche(g, j, auf_pfad, bericht)) return true;
    auf_pfad[j] = 0;
  }
  return false;
}

Bericht referenz(const Abhaengigkeiten& g) {
  std::vector<char> auf_pfad(g.size(), 0);
  Bericht bericht;
  for (int i = 0; i < static_cast<int>(g.size()); ++i) {
    auf_pfad[i] = 1;
    if (pfad_suche(g, i, auf_pfad, bericht)) return bericht;
    auf_pfad[i] = 0;
  }
  return bericht;
}

struct Gemeldet {
  std::pair<int, int> kante;
};

Bericht gesucht(const Abhaengigkeiten& g) {
  try {
    suche_zyklen(g, [](int a, int j) { throw Gemeldet{{a, j}}; });
  } catch (const Gemeldet& m) {
    return m.kante;
  }
  return std::nullopt;
}

TEST(CycleSearch, ReportsTheSameFirstCycleAsThePlainSearch) {
  std::mt19937 zufall(12345);
  int mit_zyklus = 0;
  for (int runde = 0; runde < 20000; ++runde) {
    int n = 1 + static_cast<int>(zufall() % 8);
    int dichte = 5 + static_cast<int>(zufall() % 40);  // percent
    Abhaengigkeiten g(n);
    for (int a = 0; a < n; ++a)
      for (int j = 0; j < n; ++j)
        if (static_cast<int>(zufall() % 100) < dichte) g[a].push_back(j);
    Bericht erwartet = referenz(g);
    if (erwartet) ++mit_zyklus;
    ASSERT_EQ(gesucht(g), erwartet) << "round " << runde;
  }
  // Both outcomes must have been exercised often.
  EXPECT_GT(mit_zyklus, 2000);
  EXPECT_LT(mit_zyklus, 18000);
}

TEST(CycleSearch, HandlesLongChainsAndDenseSharingWithoutCycles) {
  // Node i depends on i+1 and i+2: exponentially many paths for the plain
  // search, and a chain too deep for a recursive one.
  const int n = 100000;
  Abhaengigkeiten g(n);
  for (int i = 0; i + 1 < n; ++i) {
    g[i].push_back(i + 1);
    if (i + 2 < n) g[i].push_back(i + 2);
  }
  EXPECT_EQ(gesucht(g), std::nullopt);
  g[n - 1].push_back(0);
  EXPECT_EQ(gesucht(g), std::make_pair(n - 1, 0));
}

TEST(CycleSearch, OrdersAndMergesRepeatedDependencies) {
  Abhaengigkeiten g = {{2, 1, 2}, {0}, {}};
  ordne_abhaengigkeiten(g);
  EXPECT_EQ(g, (Abhaengigkeiten{{1, 2}, {0}, {}}));
  EXPECT_EQ(gesucht(g), std::make_pair(1, 0));
}

}  // namespace
}  // namespace kvar
