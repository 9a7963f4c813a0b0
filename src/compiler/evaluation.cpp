// Evaluation of intervals and tones.
//
// Intervals may be defined from each other and tones from each other, in any
// order of declaration. Each evaluation numbers the records in list order,
// builds the dependency graph (interval i uses interval j; tone i is based on
// tone j), refuses an undeclared name, then refuses a cycle, and only then
// computes the values, each record after the records it depends on, and
// rewrites the records in place as absolute values.
//
// The cycle search (cycle_search.h) reports the same first cycle, naming the
// record it starts from and the record it reaches, whatever the order of the
// declarations. The values are computed with explicit stacks, so long chains
// of definitions cannot exhaust the call stack.
//
// Values are doubles, and a program can ask for more than a double holds: a
// number of hundreds of digits, or 5000 octaves. An interval or tone whose
// value is not a finite number (or an interval that has become 0) cannot be
// turned into a pitch, so it is refused here, naming the declaration: error
// 46 for an interval, 49 for a tone; an expression evaluated later (periods
// and tone changes of the table generator) is refused with error 46 naming
// the interval of the term that carried it out of range.
#include "compiler/evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/compilation.h"
#include "compiler/cycle_search.h"
#include "compiler/messages.h"

namespace kvar {

namespace {

// Position of the first record of each name in a list.
template <class T>
std::unordered_map<std::string_view, int> number_nodes(const std::vector<T*>& nodes) {
  std::unordered_map<std::string_view, int> index;
  index.reserve(nodes.size());
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i)
    if (nodes[i]->name != nullptr) index.emplace(nodes[i]->name, i);
  return index;
}

template <class T>
std::vector<T*> as_vector(T* list) {
  std::vector<T*> array;
  for (; list != nullptr; list = list->next) array.push_back(list);
  return array;
}

// Value of a term list of the declaration on `line`; the intervals it names
// are found through `index` (first record of the name) and must already be
// absolute.
double value_of_terms(Compilation& c, IntervalTerm* list,
                      const std::vector<IntervalDecl*>& interval_records,
                      const std::unordered_map<std::string_view, int>& index, int line) {
  double value = 1.0;
  for (; list != nullptr; list = list->next) {
    auto it = list->name != nullptr ? index.find(list->name) : index.end();
    if (it == index.end())
      fatal_error_at(c, line, kErrorUnknownInterval, list->name != nullptr ? list->name : "");
    IntervalDecl* i = interval_records[it->second];
    if (i->kind != interval_absolute) fatal_error(c, kErrorInternal, "schleife", __LINE__);
    double base = i->u.interval_absolute.ratio;
    if (base <= 0.0) fatal_error_at(c, line, kErrorBadInterval, list->name);
    value *= std::pow(base, list->factor);
  }
  return value;
}

// A ratio that a pitch can be computed from.
bool usable_ratio(double value) { return std::isfinite(value) && value > 0.0; }

}  // namespace

void evaluate_intervals(Compilation& c, IntervalDecl* list) {
  std::vector<IntervalDecl*> interval_records = as_vector(list);
  auto index = number_nodes(interval_records);
  const int n = static_cast<int>(interval_records.size());

  Dependencies graph(n);
  for (int i = 0; i < n; ++i) {
    IntervalDecl* iv = interval_records[i];
    if (iv->kind == interval_absolute) continue;
    if (iv->kind != interval_terms) fatal_error(c, kErrorInternal, "schleife", __LINE__);
    for (IntervalTerm* k = iv->u.interval_terms.terms; k != nullptr; k = k->next) {
      auto it = k->name != nullptr ? index.find(k->name) : index.end();
      if (it == index.end())
        fatal_error_at(c, iv->line, kErrorUnknownInterval, k->name != nullptr ? k->name : "");
      graph[i].push_back(it->second);
    }
  }
  sort_dependencies(graph);

  find_cycle(graph, [&](int a, int j) {
    fatal_error_at(c, interval_records[a]->line, kErrorCyclicIntervals, interval_records[a]->name,
                   interval_records[j]->name);
  });

  // Each complex interval is computed after the intervals of its terms, in the
  // order of its terms; the graph is free of cycles, so the walk ends.
  std::vector<std::pair<IntervalDecl*, IntervalTerm*>> stack;
  for (int i = 0; i < n; ++i) {
    if (interval_records[i]->kind == interval_absolute) continue;
    stack.emplace_back(interval_records[i], interval_records[i]->u.interval_terms.terms);
    while (!stack.empty()) {
      auto& [iv, term] = stack.back();
      if (term != nullptr) {
        IntervalDecl* used = interval_records[index.at(term->name)];
        term = term->next;
        if (used->kind == interval_terms) stack.emplace_back(used, used->u.interval_terms.terms);
        continue;
      }
      IntervalDecl* finished = iv;
      stack.pop_back();
      if (finished->kind != interval_terms) continue;  // reached twice on the stack
      double value = value_of_terms(c, finished->u.interval_terms.terms, interval_records, index,
                                    finished->line);
      finished->kind = interval_absolute;
      finished->u.interval_absolute.ratio = value;
    }
  }
  for (IntervalDecl* iv : interval_records)
    if (!usable_ratio(iv->u.interval_absolute.ratio))
      fatal_error_at(c, iv->line, kErrorBadInterval, iv->name);
}

void evaluate_tones(Compilation& c, ToneDecl* list) {
  std::vector<ToneDecl*> tones = as_vector(list);
  auto index = number_nodes(tones);
  const int n = static_cast<int>(tones.size());

  std::vector<int> reference(n, -1);
  Dependencies graph(n);
  for (int i = 0; i < n; ++i) {
    ToneDecl* t = tones[i];
    if (t->kind == tone_decl_absolute) continue;
    if (t->kind != tone_decl_relative) fatal_error(c, kErrorInternal, "schleife", __LINE__);
    const char* name = t->u.tone_decl_relative.reference_tone;
    auto it = name != nullptr ? index.find(name) : index.end();
    if (it == index.end())
      fatal_error_at(c, t->line, kErrorUnknownTone, name != nullptr ? name : "");
    reference[i] = it->second;
    graph[i].push_back(it->second);
  }

  find_cycle(graph, [&](int a, int j) {
    fatal_error_at(c, tones[a]->line, kErrorCyclicTones, tones[a]->name, tones[j]->name);
  });

  std::vector<IntervalDecl*> interval_records = as_vector(c.interval_decls);
  auto interval_index = number_nodes(interval_records);

  // A tone hangs on exactly one reference tone: follow the chain down to an
  // absolute tone, then compute the tones back up.
  std::vector<int> chain;
  for (int i = 0; i < n; ++i) {
    for (int k = i; tones[k]->kind == tone_decl_relative; k = reference[k]) chain.push_back(k);
    while (!chain.empty()) {
      ToneDecl* t = tones[chain.back()];
      ToneDecl* base = tones[reference[chain.back()]];
      chain.pop_back();
      double f = value_of_terms(c, t->u.tone_decl_relative.terms, interval_records, interval_index,
                                t->line);
      t->kind = tone_decl_absolute;
      t->u.tone_decl_absolute.frequency = base->u.tone_decl_absolute.frequency * f;
    }
  }
  // A tone sounds at a frequency above 0 Hz: 0 (declared so, or reached
  // by going down too far) and infinity are no pitch.
  for (ToneDecl* t : tones) {
    const double f = t->u.tone_decl_absolute.frequency;
    if (!std::isfinite(f) || !(f > 0))
      fatal_error_at(c, t->line, kErrorToneNotPositive, t->name, NumberArgument(f));
  }
}

double interval_value(Compilation& c, const char* name, int line) {
  IntervalDecl* i = find_interval(c, name, c.interval_decls);
  if (i == nullptr) fatal_error_at(c, line, kErrorUnknownInterval, name != nullptr ? name : "");
  if (i->kind != interval_absolute) fatal_error(c, kErrorInternal, "get_intervall_wert", __LINE__);
  return i->u.interval_absolute.ratio;
}

double terms_value(Compilation& c, IntervalTerm* list, int line) {
  double value = 1.0;
  for (; list != nullptr; list = list->next) {
    double base = interval_value(c, list->name, line);
    if (base <= 0.0) fatal_error_at(c, line, kErrorBadInterval, list->name);
    value *= std::pow(base, list->factor);
    if (!usable_ratio(value)) fatal_error_at(c, line, kErrorBadInterval, list->name);
  }
  return value;
}

void check_terms(Compilation& c, IntervalTerm* list, const char* construct_name, int line) {
  for (; list != nullptr; list = list->next) {
    IntervalDecl* i = find_interval(c, list->name, c.interval_decls);
    if (i == nullptr)
      fatal_error_at(c, line, kErrorUnknownIntervalIn, list->name != nullptr ? list->name : "",
                     construct_name != nullptr ? construct_name : "");
    if (i->kind != interval_absolute)
      fatal_error(c, kErrorInternal, "check_komplex_intervall", __LINE__);
  }
}

}  // namespace kvar
