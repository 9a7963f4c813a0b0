// Search for cyclic dependencies, shared by the evaluation of intervals and
// tones and by the check of calls between retunings and logics.
//
// The nodes are searched in ascending order, and from each node its
// dependencies in ascending order; the first dependency a -> j that leads back
// onto the current search path is reported as (a, j). Nodes whose search has
// finished are remembered and not searched again: nothing reachable from them
// closes a cycle, so searching them again could never report one. The result
// is the same first report as a search that forgets them, found in time linear
// in the size of the graph. The path is an explicit stack, so long chains of
// dependencies cannot exhaust the call stack.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace kvar {

// For every node, the nodes it depends on.
using Abhaengigkeiten = std::vector<std::vector<int>>;

// Sorts the dependencies of every node and drops repeats (a name used twice
// is one dependency).
inline void ordne_abhaengigkeiten(Abhaengigkeiten& graph) {
  for (auto& kanten : graph) {
    std::sort(kanten.begin(), kanten.end());
    kanten.erase(std::unique(kanten.begin(), kanten.end()), kanten.end());
  }
}

// Calls melde(a, j) for the first dependency that closes a cycle; melde is
// expected not to return (it raises the compiler error). The dependencies of
// each node must be sorted.
template <class Melde>
void suche_zyklen(const Abhaengigkeiten& graph, Melde melde) {
  enum : unsigned char { frei = 0, auf_pfad = 1, fertig = 2 };
  const int n = static_cast<int>(graph.size());
  std::vector<unsigned char> farbe(n, frei);
  std::vector<std::pair<int, std::size_t>> pfad;  // node, next dependency to look at
  for (int start = 0; start < n; ++start) {
    if (farbe[start] == fertig) continue;
    farbe[start] = auf_pfad;
    pfad.emplace_back(start, 0);
    while (!pfad.empty()) {
      int a = pfad.back().first;
      std::size_t& weiter = pfad.back().second;
      if (weiter == graph[a].size()) {
        farbe[a] = fertig;
        pfad.pop_back();
        continue;
      }
      int j = graph[a][weiter++];
      if (farbe[j] == auf_pfad) melde(a, j);
      if (farbe[j] == frei) {
        farbe[j] = auf_pfad;
        pfad.emplace_back(j, 0);
      }
    }
  }
}

}  // namespace kvar
