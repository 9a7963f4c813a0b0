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
using Dependencies = std::vector<std::vector<int>>;

// Sorts the dependencies of every node and drops repeats (a name used twice
// is one dependency).
inline void sort_dependencies(Dependencies& graph) {
  for (auto& edges : graph) {
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  }
}

// Calls report(a, j) for the first dependency that closes a cycle; report is
// expected not to return (it raises the compiler error). The dependencies of
// each node must be sorted.
template <class Report>
void find_cycle(const Dependencies& graph, Report report) {
  enum : unsigned char { unvisited = 0, on_path = 1, finished = 2 };
  const int n = static_cast<int>(graph.size());
  std::vector<unsigned char> state(n, unvisited);
  std::vector<std::pair<int, std::size_t>> path;  // node, next dependency to look at
  for (int start = 0; start < n; ++start) {
    if (state[start] == finished) continue;
    state[start] = on_path;
    path.emplace_back(start, 0);
    while (!path.empty()) {
      int a = path.back().first;
      std::size_t& next_dependency = path.back().second;
      if (next_dependency == graph[a].size()) {
        state[a] = finished;
        path.pop_back();
        continue;
      }
      int j = graph[a][next_dependency++];
      if (state[j] == on_path) report(a, j);
      if (state[j] == unvisited) {
        state[j] = on_path;
        path.emplace_back(j, 0);
      }
    }
  }
}

}  // namespace kvar
