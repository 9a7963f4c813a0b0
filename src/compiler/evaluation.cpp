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

#include "compiler/cycle_search.h"
#include "compiler/messages.h"

namespace kvar {

namespace {

// Position of the first record of each name in a list.
template <class T>
std::unordered_map<std::string_view, int> numeriere(const std::vector<T*>& knoten) {
  std::unordered_map<std::string_view, int> nummer;
  nummer.reserve(knoten.size());
  for (int i = 0; i < static_cast<int>(knoten.size()); ++i)
    if (knoten[i]->name != nullptr) nummer.emplace(knoten[i]->name, i);
  return nummer;
}

template <class T>
std::vector<T*> als_feld(T* liste) {
  std::vector<T*> feld;
  for (; liste != nullptr; liste = liste->next) feld.push_back(liste);
  return feld;
}

// Value of a term list; the intervals it names are found through `nummer`
// (first record of the name) and must already be absolute.
double wert_der_terme(komplex_intervall* liste, const std::vector<intervall*>& intervalle,
                      const std::unordered_map<std::string_view, int>& nummer) {
  double wert = 1.0;
  for (; liste != nullptr; liste = liste->next) {
    auto it = liste->name != nullptr ? nummer.find(liste->name) : nummer.end();
    if (it == nummer.end()) fatal_error(26, liste->name != nullptr ? liste->name : "");
    intervall* i = intervalle[it->second];
    if (i->intervall_typ != intervall_absolut) fatal_error(0, "schleife", __LINE__);
    double basis = i->u.intervall_absolut.intervall_wert;
    if (basis <= 0.0) fatal_error(46, liste->name);
    wert *= std::pow(basis, liste->faktor);
  }
  return wert;
}

// A ratio that a pitch can be computed from.
bool brauchbares_intervall(double wert) { return std::isfinite(wert) && wert > 0.0; }

}  // namespace

void berechne_intervalle_absolut(intervall* liste) {
  std::vector<intervall*> intervalle = als_feld(liste);
  auto nummer = numeriere(intervalle);
  const int n = static_cast<int>(intervalle.size());

  Abhaengigkeiten graph(n);
  for (int i = 0; i < n; ++i) {
    intervall* iv = intervalle[i];
    if (iv->intervall_typ == intervall_absolut) continue;
    if (iv->intervall_typ != intervall_komplex) fatal_error(0, "schleife", __LINE__);
    for (komplex_intervall* k = iv->u.intervall_komplex.komplex_liste; k != nullptr; k = k->next) {
      auto it = k->name != nullptr ? nummer.find(k->name) : nummer.end();
      if (it == nummer.end()) fatal_error_at(iv->zeile, 26, k->name != nullptr ? k->name : "");
      graph[i].push_back(it->second);
    }
  }
  ordne_abhaengigkeiten(graph);

  suche_zyklen(graph, [&](int a, int j) {
    fatal_error_at(intervalle[a]->zeile, 67, intervalle[a]->name, intervalle[j]->name);
  });

  // Each complex interval is computed after the intervals of its terms, in the
  // order of its terms; the graph is free of cycles, so the walk ends.
  std::vector<std::pair<intervall*, komplex_intervall*>> stapel;
  for (int i = 0; i < n; ++i) {
    if (intervalle[i]->intervall_typ == intervall_absolut) continue;
    stapel.emplace_back(intervalle[i], intervalle[i]->u.intervall_komplex.komplex_liste);
    while (!stapel.empty()) {
      auto& [iv, term] = stapel.back();
      if (term != nullptr) {
        intervall* benutzt = intervalle[nummer.at(term->name)];
        term = term->next;
        if (benutzt->intervall_typ == intervall_komplex)
          stapel.emplace_back(benutzt, benutzt->u.intervall_komplex.komplex_liste);
        continue;
      }
      intervall* fertig = iv;
      stapel.pop_back();
      if (fertig->intervall_typ != intervall_komplex) continue;  // reached twice on the stack
      double wert =
          wert_der_terme(fertig->u.intervall_komplex.komplex_liste, intervalle, nummer);
      fertig->intervall_typ = intervall_absolut;
      fertig->u.intervall_absolut.intervall_wert = wert;
    }
  }
  for (intervall* iv : intervalle)
    if (!brauchbares_intervall(iv->u.intervall_absolut.intervall_wert))
      fatal_error_at(iv->zeile, 46, iv->name);
}

void berechne_toene_absolut(ton* liste) {
  std::vector<ton*> toene = als_feld(liste);
  auto nummer = numeriere(toene);
  const int n = static_cast<int>(toene.size());

  std::vector<int> bezug(n, -1);
  Abhaengigkeiten graph(n);
  for (int i = 0; i < n; ++i) {
    ton* t = toene[i];
    if (t->ton_typ == ton_absolut) continue;
    if (t->ton_typ != ton_komplex) fatal_error(0, "schleife", __LINE__);
    const char* name = t->u.ton_komplex.bezugston;
    auto it = name != nullptr ? nummer.find(name) : nummer.end();
    if (it == nummer.end()) fatal_error_at(t->zeile, 27, name != nullptr ? name : "");
    bezug[i] = it->second;
    graph[i].push_back(it->second);
  }

  suche_zyklen(graph, [&](int a, int j) {
    fatal_error_at(toene[a]->zeile, 65, toene[a]->name, toene[j]->name);
  });

  std::vector<intervall*> intervalle = als_feld(list_of_intervalle);
  auto intervall_nummer = numeriere(intervalle);

  // A tone hangs on exactly one reference tone: follow the chain down to an
  // absolute tone, then compute the tones back up.
  std::vector<int> kette;
  for (int i = 0; i < n; ++i) {
    for (int k = i; toene[k]->ton_typ == ton_komplex; k = bezug[k]) kette.push_back(k);
    while (!kette.empty()) {
      ton* t = toene[kette.back()];
      ton* basis = toene[bezug[kette.back()]];
      kette.pop_back();
      double f = wert_der_terme(t->u.ton_komplex.komplex_liste, intervalle, intervall_nummer);
      t->ton_typ = ton_absolut;
      t->u.ton_absolut.ton_wert = basis->u.ton_absolut.ton_wert * f;
    }
  }
  for (ton* t : toene)
    if (!std::isfinite(t->u.ton_absolut.ton_wert)) fatal_error_at(t->zeile, 49, t->name);
}

double get_intervall_wert(const char* name) {
  intervall* i = get_intervall(name, list_of_intervalle);
  if (i == nullptr) fatal_error(26, name != nullptr ? name : "");
  if (i->intervall_typ != intervall_absolut) fatal_error(0, "get_intervall_wert", __LINE__);
  return i->u.intervall_absolut.intervall_wert;
}

double get_wert_komplex_intervall(komplex_intervall* liste) {
  double wert = 1.0;
  for (; liste != nullptr; liste = liste->next) {
    double basis = get_intervall_wert(liste->name);
    if (basis <= 0.0) fatal_error(46, liste->name);
    wert *= std::pow(basis, liste->faktor);
    if (!brauchbares_intervall(wert)) fatal_error(46, liste->name);
  }
  return wert;
}

void check_komplex_intervall(komplex_intervall* liste, const char* konstrukt_name, int zeile) {
  for (; liste != nullptr; liste = liste->next) {
    intervall* i = get_intervall(liste->name, list_of_intervalle);
    if (i == nullptr)
      fatal_error_at(zeile, 32, liste->name != nullptr ? liste->name : "",
                  konstrukt_name != nullptr ? konstrukt_name : "");
    if (i->intervall_typ != intervall_absolut)
      fatal_error(0, "check_komplex_intervall", __LINE__);
  }
}

}  // namespace kvar
