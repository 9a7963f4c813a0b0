// Builders of the declaration lists.
//
// The parser reports what it reads piece by piece: the parts of a declaration
// (terms, positions, parameter names, arguments, actions, branches, keys) are
// appended to builder lists held in module-level variables, and the builder of
// the declaration itself takes those lists over, refuses a duplicate name and
// appends the finished record at the tail of its list. Every record comes
// zero-filled from the syntax arena and is never freed singly; the whole arena
// is released before the next compile, so nothing here owns memory.
//
// The lists are only ever appended to, so the duplicate checks and lookups
// by name keep an index per record type of the last long list they searched,
// which catches up with the records appended since, and appends remember the
// tail they appended to. Both hold pointers into the syntax arena and are
// made anew once it has been released (syntax_speicher_stand), and whenever
// another list is searched or appended to; short lists are searched
// directly. So a program of n declarations compiles in about n steps, not
// n * n.
#include "compiler/declarations.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "compiler/arena.h"
#include "compiler/messages.h"

namespace kvar {

intervall* list_of_intervalle = nullptr;
ton* list_of_toene = nullptr;
tonsystem* list_of_tonsysteme = nullptr;
umstimmung* list_of_umstimmungen = nullptr;
harmonie* list_of_harmonien = nullptr;
logik* list_of_logiken = nullptr;
instrument* list_of_instrumente = nullptr;
instrument* list_of_config_instrumente = nullptr;

komplex_intervall* the_komplex_liste = nullptr;
ton* ton_liste = nullptr;
parameter_liste* list_of_names = nullptr;
argument_liste* list_of_argumente = nullptr;
midiliste* list_of_integers = nullptr;
aktions_liste* list_of_aktionen = nullptr;
umstimmung* tmp_umstimmung = nullptr;
ton* tmp_tonliste = nullptr;
case_liste* tmp_umstimmungs_case_liste = nullptr;
harmonie_taste* tmp_tastenliste = nullptr;
int tmp_vor_taste = -1;
const char* tmp_name = nullptr;
int tmp_nach_taste = -1;
ausloeser* tmp_ausloeser = nullptr;
anweisung* tmp_anweisungsliste = nullptr;

ton* ton_ohne_namen = nullptr;

namespace {

// A zero-filled record from the syntax arena.
template <class T>
T* neu() {
  void* p = xmalloc(sizeof(T));
  std::memset(p, 0, sizeof(T));
  return static_cast<T*>(p);
}

// Links `element` at the tail of the list whose head is `kopf`. The tail of
// the last append is taken when it is still the tail of this same list.
template <class T>
void anhaengen(T*& kopf, T* element) {
  static struct {
    unsigned long stand;
    T** kopf_ort;
    T* kopf;
    T* ende;
  } letztes{};
  T** lauf = &kopf;
  if (kopf != nullptr && letztes.kopf_ort == &kopf && letztes.kopf == kopf &&
      letztes.stand == syntax_speicher_stand() && letztes.ende->next == nullptr) {
    lauf = &letztes.ende->next;
  } else {
    while (*lauf != nullptr) lauf = &(*lauf)->next;
  }
  *lauf = element;
  T* ende = element;
  while (ende->next != nullptr) ende = ende->next;
  letztes = {syntax_speicher_stand(), &kopf, kopf, ende};
}

// Lists up to this length are searched without an index.
constexpr int kDirekteSuche = 16;

// The index of the list of T searched last: the first record of each name,
// as a search from the head finds it.
template <class T>
struct Namensindex {
  unsigned long stand = 0;
  T* kopf = nullptr;
  T* zuletzt = nullptr;  // the last record taken in
  std::unordered_map<std::string_view, T*> erste;
};

template <class T>
T* suche(const char* name, T* liste) {
  if (name == nullptr || liste == nullptr) return nullptr;
  static Namensindex<T> index;
  try {
    if (index.kopf != liste || index.stand != syntax_speicher_stand()) {
      T* lauf = liste;
      for (int n = 0; lauf != nullptr && n < kDirekteSuche; lauf = lauf->next, ++n)
        if (lauf->name != nullptr && std::strcmp(lauf->name, name) == 0) return lauf;
      if (lauf == nullptr) return nullptr;
      index.erste.clear();
      index.stand = syntax_speicher_stand();
      index.kopf = liste;
      index.zuletzt = nullptr;
    }
    for (T* e = index.zuletzt ? index.zuletzt->next : liste; e != nullptr; e = e->next) {
      if (e->name != nullptr) index.erste.emplace(e->name, e);
      index.zuletzt = e;
    }
  } catch (const std::bad_alloc&) {
    index.kopf = nullptr;
    fatal_error(4);
  }
  auto gefunden = index.erste.find(name);
  return gefunden == index.erste.end() ? nullptr : gefunden->second;
}

template <class T>
int laenge(T* liste) {
  int n = 0;
  for (; liste != nullptr; liste = liste->next) ++n;
  return n;
}

[[noreturn]] void interner_fehler(const char* ort, int zeile) { fatal_error(0, ort, zeile); }

// The '-' written before a whole interval expression applies to its first term
// only; the others carry their own signs.
void negiere_ersten_faktor(komplex_intervall* liste, const char* ort, int zeile) {
  if (liste == nullptr) interner_fehler(ort, zeile);
  liste->faktor = -liste->faktor;
}

// A value that the arguments of a call or retuning store in their 16-bit-wide
// field: truncated toward zero; the range of the tokens keeps it in int.
int ganzzahl(double wert) {
  if (!(wert > -2147483648.0)) return -2147483647 - 1;
  if (!(wert < 2147483648.0)) return 2147483647;
  return static_cast<int>(wert);
}

// The argument of a retuning body: a number, or the index of the named
// parameter of the retuning being read (error 31 when it has none such).
argument baue_argument(argument_typ typ, int zahl_wert, const char* parameter_name) {
  argument a{};
  a.argument_typ = typ;
  if (typ == zahl) {
    a.u.zahl.zahl = zahl_wert;
  } else {
    int nr = parameter_nummer(0, parameter_name, tmp_umstimmung->parameter_liste);
    if (nr < 0) fatal_error_at(tmp_umstimmung->zeile, 31, parameter_name, tmp_umstimmung->name);
    a.u.parameter.parameter_nummer = nr;
    a.u.parameter.parameter_name = parameter_name;
  }
  return a;
}

// Gives the parameter arguments of the calls in `aktionen` the index of their
// name in the parameter list of the retuning being read.
void loese_parameter_auf(aktions_liste* aktionen) {
  for (; aktionen != nullptr; aktionen = aktionen->next) {
    if (aktionen->aktions_typ != aktion_aufruf) continue;
    for (argument_liste* a = aktionen->u.aktion_aufruf.argument_liste; a != nullptr; a = a->next) {
      if (a->argument.argument_typ != parameter) continue;
      int nr = parameter_nummer(0, a->argument.u.parameter.parameter_name,
                                tmp_umstimmung->parameter_liste);
      if (nr < 0)
        fatal_error_at(tmp_umstimmung->zeile, 31, a->argument.u.parameter.parameter_name,
                       tmp_umstimmung->name);
      a->argument.u.parameter.parameter_nummer = nr;
    }
  }
}

// A period of the run-time records holds max_tasten_pro_periode keys; a longer
// list of positions would be written past them.
void pruefe_positionen(ton* positionen, const char* name, int zeile) {
  if (laenge(positionen) > max_tasten_pro_periode) fatal_error_at(zeile, 49, name);
}

ton* neue_umstimm_position(const char* bezugston) {
  ton* t = neu<ton>();
  t->name = bezugston;
  t->ton_typ = ton_komplex;
  t->u.ton_komplex.bezugston = bezugston;
  t->u.ton_komplex.komplex_liste = nullptr;
  return t;
}

void neuer_ton_komplex(const char* name, const char* bezugston, int zeile) {
  if (suche(name, list_of_toene) != nullptr) fatal_error_at(zeile, 11, name);
  ton* t = neu<ton>();
  t->name = name;
  t->zeile = zeile;
  t->ton_typ = ton_komplex;
  t->u.ton_komplex.bezugston = bezugston;
  t->u.ton_komplex.komplex_liste = the_komplex_liste;
  anhaengen(list_of_toene, t);
}

void neues_tonsystem(const char* name, int taste, int zeile) {
  if (suche(name, list_of_tonsysteme) != nullptr) fatal_error_at(zeile, 12, name);
  pruefe_positionen(ton_liste, name, zeile);
  tonsystem* s = neu<tonsystem>();
  s->name = name;
  s->zeile = zeile;
  s->taste = taste;
  s->periode = the_komplex_liste;
  s->toene = ton_liste;
  anhaengen(list_of_tonsysteme, s);
}

}  // namespace

void loesche_deklarationen() {
  list_of_intervalle = nullptr;
  list_of_toene = nullptr;
  list_of_tonsysteme = nullptr;
  list_of_umstimmungen = nullptr;
  list_of_harmonien = nullptr;
  list_of_logiken = nullptr;
  list_of_instrumente = nullptr;
  list_of_config_instrumente = nullptr;
  the_komplex_liste = nullptr;
  ton_liste = nullptr;
  list_of_names = nullptr;
  list_of_argumente = nullptr;
  list_of_integers = nullptr;
  list_of_aktionen = nullptr;
  tmp_umstimmung = nullptr;
  tmp_tonliste = nullptr;
  tmp_umstimmungs_case_liste = nullptr;
  tmp_tastenliste = nullptr;
  tmp_vor_taste = -1;
  tmp_name = nullptr;
  tmp_nach_taste = -1;
  tmp_ausloeser = nullptr;
  tmp_anweisungsliste = nullptr;
  ton_ohne_namen = nullptr;
}

void allgemeine_initialisierungen() { ton_ohne_namen = neu<ton>(); }

void init_komplex_ton_list() { the_komplex_liste = nullptr; }
void init_ton_liste() { ton_liste = nullptr; }
void init_parameter_liste() { list_of_names = nullptr; }
void init_argument_liste() { list_of_argumente = nullptr; }
void init_integersequenz() { list_of_integers = nullptr; }
void init_aktions_liste() { list_of_aktionen = nullptr; }
void init_umstimm_expression_list() { tmp_tonliste = nullptr; }
void init_umstimmungs_case_liste() { tmp_umstimmungs_case_liste = nullptr; }
void init_tastenliste() { tmp_tastenliste = nullptr; }
void init_ausloeser() { tmp_ausloeser = nullptr; }
void init_anweisungs_liste() { tmp_anweisungsliste = nullptr; }

komplex_intervall* get_last_komplex_intervall() { return the_komplex_liste; }
parameter_liste* get_last_parameter_liste() { return list_of_names; }
argument_liste* get_last_argument_liste() { return list_of_argumente; }
midiliste* get_last_integersequenz() { return list_of_integers; }
aktions_liste* get_last_aktions_liste() { return list_of_aktionen; }
ausloeser* get_last_ausloeser() { return tmp_ausloeser; }
anweisung* get_last_anweisungs_liste() { return tmp_anweisungsliste; }

// ---- builder lists ----

void get_new_faktor_anteil(double f, const char* name) {
  komplex_intervall* k = neu<komplex_intervall>();
  k->faktor = f;
  k->name = name;
  anhaengen(the_komplex_liste, k);
}

void get_new_ton_in_tonsystem(const char* name) {
  ton* t = neu<ton>();
  t->name = name;
  anhaengen(ton_liste, t);
}

void get_new_name_in_parameterlist(const char* name) {
  if (suche(name, list_of_names) != nullptr) fatal_error(17, name);
  parameter_liste* p = neu<parameter_liste>();
  p->name = name;
  anhaengen(list_of_names, p);
}

void get_new_number_in_argument_list(double parameter_zahl) {
  argument_liste* a = neu<argument_liste>();
  a->argument.argument_typ = zahl;
  a->argument.u.zahl.zahl = ganzzahl(parameter_zahl);
  anhaengen(list_of_argumente, a);
}

void get_new_name_in_argument_list(const char* parameter_name) {
  argument_liste* a = neu<argument_liste>();
  a->argument.argument_typ = parameter;
  a->argument.u.parameter.parameter_nummer = 0;
  a->argument.u.parameter.parameter_name = parameter_name;
  anhaengen(list_of_argumente, a);
}

void get_new_integer_in_integersequenz(int wert) {
  midiliste* m = neu<midiliste>();
  m->midi_code = wert;
  anhaengen(list_of_integers, m);
}

void get_new_aktion_aufruf_element(const char* name) {
  aktions_liste* a = neu<aktions_liste>();
  a->aktions_typ = aktion_aufruf;
  a->u.aktion_aufruf.name = name;
  a->u.aktion_aufruf.argument_liste = list_of_argumente;
  anhaengen(list_of_aktionen, a);
}

void get_new_aktion_midi_out_element() {
  aktions_liste* a = neu<aktions_liste>();
  a->aktions_typ = aktion_midi_out;
  a->u.aktion_midi_out.midi_code = list_of_integers;
  anhaengen(list_of_aktionen, a);
}

void get_new_umstimm_expression(const char* bezugston) {
  anhaengen(tmp_tonliste, neue_umstimm_position(bezugston));
}

void get_new_umstimm_expression_positive(const char* bezugston) {
  ton* t = neue_umstimm_position(bezugston);
  t->u.ton_komplex.komplex_liste = the_komplex_liste;
  anhaengen(tmp_tonliste, t);
}

void get_new_umstimm_expression_negative(const char* bezugston) {
  negiere_ersten_faktor(the_komplex_liste, "get_new_umstimm_expression_negative", __LINE__);
  get_new_umstimm_expression_positive(bezugston);
}

void get_umstimmungs_case_zahl_element(int konstante) {
  case_liste* c = neu<case_liste>();
  c->case_label = konstante;
  c->is_default = 0;
  c->case_aktion = list_of_aktionen;
  anhaengen(tmp_umstimmungs_case_liste, c);
}

void get_umstimmungs_case_default_element() {
  case_liste* c = neu<case_liste>();
  c->case_label = case_label_default;
  c->is_default = 1;
  c->case_aktion = list_of_aktionen;
  anhaengen(tmp_umstimmungs_case_liste, c);
}

void get_new_taste(int taste, char stern) {
  harmonie_taste* t = neu<harmonie_taste>();
  t->taste = taste;
  t->stern = stern;
  anhaengen(tmp_tastenliste, t);
}

void get_new_anweisung() {
  anweisung* a = neu<anweisung>();
  a->ausloeser = tmp_ausloeser;
  a->aktion = list_of_aktionen;
  anhaengen(tmp_anweisungsliste, a);
}

// ---- declarations ----

void get_new_intervall(const char* name, double wert, int zeile) {
  if (suche(name, list_of_intervalle) != nullptr) fatal_error_at(zeile, 10, name);
  if (!(std::fabs(wert) >= 0.001)) fatal_error_at(zeile, 46, name);
  intervall* i = neu<intervall>();
  i->name = name;
  i->zeile = zeile;
  i->intervall_typ = intervall_absolut;
  i->u.intervall_absolut.intervall_wert = wert;
  anhaengen(list_of_intervalle, i);
}

void get_new_intervall_komplex(const char* name, int zeile) {
  if (suche(name, list_of_intervalle) != nullptr) fatal_error_at(zeile, 10, name);
  intervall* i = neu<intervall>();
  i->name = name;
  i->zeile = zeile;
  i->intervall_typ = intervall_komplex;
  i->u.intervall_komplex.komplex_liste = the_komplex_liste;
  anhaengen(list_of_intervalle, i);
}

void get_new_ton_absolut(const char* name, double wert, int zeile) {
  if (suche(name, list_of_toene) != nullptr) fatal_error_at(zeile, 11, name);
  ton* t = neu<ton>();
  t->name = name;
  t->zeile = zeile;
  t->ton_typ = ton_absolut;
  t->u.ton_absolut.ton_wert = wert;
  anhaengen(list_of_toene, t);
}

void get_new_ton_komplex_positive(const char* name, const char* bezugston, int zeile) {
  neuer_ton_komplex(name, bezugston, zeile);
}

void get_new_ton_komplex_negative(const char* name, const char* bezugston, int zeile) {
  negiere_ersten_faktor(the_komplex_liste, "get_new_ton_komplex_negative", __LINE__);
  neuer_ton_komplex(name, bezugston, zeile);
}

void get_new_tonsystem(const char* name, int taste, int zeile) { neues_tonsystem(name, taste, zeile); }

void get_new_scala_tonsystem(const char* name, const char* scl, const char* kbm, int zeile) {
  if (suche(name, list_of_tonsysteme) != nullptr) fatal_error_at(zeile, 12, name);
  tonsystem* s = neu<tonsystem>();
  s->name = name;
  s->zeile = zeile;
  s->taste = 60;
  s->scala = neu<scala_tonsystem>();
  s->scala->scl_datei = scl;
  s->scala->kbm_datei = kbm;
  anhaengen(list_of_tonsysteme, s);
}

void get_new_tonsystem_negative(const char* name, int taste, int zeile) {
  negiere_ersten_faktor(the_komplex_liste, "get_new_tonsystem_negative", __LINE__);
  neues_tonsystem(name, taste, zeile);
}

void get_new_harmonie(const char* name, int bezugstaste, int zeile) {
  if (suche(name, list_of_harmonien) != nullptr) fatal_error_at(zeile, 14, name);
  // A harmony becomes a pattern of one entry per key of a period.
  for (harmonie_taste* t = tmp_tastenliste; t != nullptr; t = t->next)
    if (t->taste < 0 || t->taste >= max_tasten_pro_periode) fatal_error_at(zeile, 49, name);
  harmonie* h = neu<harmonie>();
  h->name = name;
  h->zeile = zeile;
  h->tastenliste = tmp_tastenliste;
  h->bezugstaste = bezugstaste;
  anhaengen(list_of_harmonien, h);
}

void get_new_logik(const char* name, const char* einstimmung, int zeile) {
  if (suche(name, list_of_logiken) != nullptr) fatal_error_at(zeile, 15, name);
  logik* l = neu<logik>();
  l->name = name;
  l->zeile = zeile;
  l->ausloeser = tmp_ausloeser;
  l->einstimmungs_name = einstimmung;
  l->anweisungsliste = nullptr;
  anhaengen(list_of_logiken, l);
}

// Found by its name through the index rather than by walking to the end of
// the list, which made a program of n logics take n^2 / 2 steps.
void vervollstaendige_logik(const char* name) {
  logik* l = name != nullptr ? suche(name, list_of_logiken) : nullptr;
  if (l == nullptr) interner_fehler("vervollstaendige_logik", __LINE__);
  l->anweisungsliste = tmp_anweisungsliste;
}

void get_instrument_dekl(int midi_in, int midi_von, int midi_bis, int midi_umleit,
                         instrument*& list_to_insert) {
  for (instrument* i = list_to_insert; i != nullptr; i = i->next)
    if (i->midi_in == midi_in) fatal_error(18, midi_in);
  if (midi_bis < midi_von) {
    int h = midi_von;
    midi_von = midi_bis;
    midi_bis = h;
  }
  auto kanal = [](int k) { return k >= 1 && k <= 16; };
  if (!kanal(midi_in)) fatal_error(45);
  // Both ends zero: no output range, as in the redirection-only form.
  if (midi_von != 0 || midi_bis != 0) {
    if (!kanal(midi_von) || !kanal(midi_bis)) fatal_error(45);
  }
  if (midi_umleit < 0 || midi_umleit > 16) fatal_error(45);
  instrument* neu_instr = neu<instrument>();
  neu_instr->midi_in = midi_in;
  neu_instr->midi_von = midi_von;
  neu_instr->midi_bis = midi_bis;
  neu_instr->midi_umleit = midi_umleit;
  anhaengen(list_to_insert, neu_instr);
}

// ---- retunings ----

void init_umstimmung(const char* name, int zeile) {
  if (suche(name, list_of_umstimmungen) != nullptr) fatal_error_at(zeile, 13, name);
  tmp_umstimmung = neu<umstimmung>();
  tmp_umstimmung->name = name;
  tmp_umstimmung->zeile = zeile;
  tmp_umstimmung->parameter_liste = nullptr;
  tmp_umstimmung->next = nullptr;
}

void eintrage_parameterliste_in_umstimmung() { tmp_umstimmung->parameter_liste = list_of_names; }

void get_new_umstimmung() { anhaengen(list_of_umstimmungen, tmp_umstimmung); }

void get_umstimmung_taste_abs(argument_typ argument, int zahl_wert, const char* parameter) {
  tmp_umstimmung->umstimmung_typ = umstimmung_taste_abs;
  tmp_umstimmung->u.umstimmung_taste_abs.argument = baue_argument(argument, zahl_wert, parameter);
}

void get_umstimmung_taste_rel(argument_typ argument, int zahl_wert, const char* parameter,
                              char vorzeichen) {
  tmp_umstimmung->umstimmung_typ = umstimmung_taste_rel;
  tmp_umstimmung->u.umstimmung_taste_rel.argument = baue_argument(argument, zahl_wert, parameter);
  tmp_umstimmung->u.umstimmung_taste_rel.rechenzeichen = vorzeichen;
}

void get_umstimmung_breite_abs(argument_typ argument, int zahl_wert, const char* parameter) {
  tmp_umstimmung->umstimmung_typ = umstimmung_breite_abs;
  tmp_umstimmung->u.umstimmung_breite_abs.argument = baue_argument(argument, zahl_wert, parameter);
}

void get_umstimmung_breite_rel(argument_typ argument, int zahl_wert, const char* parameter,
                               char vorzeichen) {
  tmp_umstimmung->umstimmung_typ = umstimmung_breite_rel;
  tmp_umstimmung->u.umstimmung_breite_rel.argument = baue_argument(argument, zahl_wert, parameter);
  tmp_umstimmung->u.umstimmung_breite_rel.rechenzeichen = vorzeichen;
}

void get_umstimmung_tonhoehe_veraendert() {
  pruefe_positionen(tmp_tonliste, tmp_umstimmung->name, tmp_umstimmung->zeile);
  tmp_umstimmung->umstimmung_typ = umstimmung_toene_veraendert;
  tmp_umstimmung->u.umstimmung_toene_veraendert.tonliste = tmp_tonliste;
}

void get_umstimmung_wiederholung_abs() {
  tmp_umstimmung->umstimmung_typ = umstimmung_wiederholung_abs;
  tmp_umstimmung->u.umstimmung_wiederholung_abs.komplex_liste = the_komplex_liste;
}

void get_umstimmung_wiederholung_abs_negative() {
  negiere_ersten_faktor(the_komplex_liste, "get_umstimmung_wiederholung_abs_negative", __LINE__);
  get_umstimmung_wiederholung_abs();
}

void get_umstimmung_wiederholung_rel_positive() {
  tmp_umstimmung->umstimmung_typ = umstimmung_wiederholung_rel;
  tmp_umstimmung->u.umstimmung_wiederholung_rel.komplex_liste = the_komplex_liste;
}

void get_umstimmung_wiederholung_rel_negative() {
  negiere_ersten_faktor(the_komplex_liste, "get_umstimmung_wiederholung_rel_negative", __LINE__);
  get_umstimmung_wiederholung_rel_positive();
}

void get_umstimmung_umstimmungs_bund() {
  tmp_umstimmung->umstimmung_typ = umstimmung_umstimmungsbund;
  tmp_umstimmung->u.umstimmung_umstimmungsbund.aktions_liste = list_of_aktionen;
  loese_parameter_auf(list_of_aktionen);
}

void get_umstimmung_umstimm_case_zahl(int selector) {
  tmp_umstimmung->umstimmung_typ = umstimmung_umstimmungs_case;
  tmp_umstimmung->u.umstimmung_umstimmungs_case.argument = baue_argument(zahl, selector, nullptr);
  tmp_umstimmung->u.umstimmung_umstimmungs_case.umstimmungs_case_liste = tmp_umstimmungs_case_liste;
  for (case_liste* c = tmp_umstimmungs_case_liste; c != nullptr; c = c->next)
    loese_parameter_auf(c->case_aktion);
}

void get_umstimmung_umstimm_case_parameter(const char* selector) {
  tmp_umstimmung->umstimmung_typ = umstimmung_umstimmungs_case;
  tmp_umstimmung->u.umstimmung_umstimmungs_case.argument = baue_argument(parameter, 0, selector);
  tmp_umstimmung->u.umstimmung_umstimmungs_case.umstimmungs_case_liste = tmp_umstimmungs_case_liste;
  for (case_liste* c = tmp_umstimmungs_case_liste; c != nullptr; c = c->next)
    loese_parameter_auf(c->case_aktion);
}

void get_umstimmung_midi_out() {
  tmp_umstimmung->umstimmung_typ = umstimmung_midi_out;
  tmp_umstimmung->u.umstimmung_midi_out.out_liste = list_of_integers;
}

// ---- triggers ----

void get_harmoniebezeichner(int vor_taste, const char* name, int nach_taste) {
  tmp_vor_taste = vor_taste;
  tmp_name = name;
  tmp_nach_taste = nach_taste;
}

static void neuer_harmonie_ausloeser(ausloeser_typ typ) {
  tmp_ausloeser = neu<ausloeser>();
  tmp_ausloeser->ausloeser_typ = typ;
  tmp_ausloeser->u.ausloeser_harmonie.vortaste = tmp_vor_taste;
  tmp_ausloeser->u.ausloeser_harmonie.name = tmp_name;
  tmp_ausloeser->u.ausloeser_harmonie.nachtaste = tmp_nach_taste;
}

void get_ausloeser_harmonie() { neuer_harmonie_ausloeser(ausloeser_harmonie); }
void get_ausloeser_harmonie_form() { neuer_harmonie_ausloeser(ausloeser_harmonie_form); }

void get_ausloeser_taste(const char* name) {
  tmp_ausloeser = neu<ausloeser>();
  tmp_ausloeser->ausloeser_typ = ausloeser_taste;
  tmp_ausloeser->u.ausloeser_taste.taste = name;
  if (name == nullptr || std::strlen(name) != 1) fatal_error(52, name != nullptr ? name : "");
}

void get_ausloeser_midi_in() {
  tmp_ausloeser = neu<ausloeser>();
  tmp_ausloeser->ausloeser_typ = ausloeser_midi_in;
  tmp_ausloeser->u.ausloeser_midi_in.midi_code = list_of_integers;
}

void get_ausloeser_default() {
  tmp_ausloeser = neu<ausloeser>();
  tmp_ausloeser->ausloeser_typ = ausloeser_default;
}

// ---- lookups and counts ----

intervall* get_intervall(const char* name, intervall* liste) { return suche(name, liste); }

ton* get_ton(const char* name, ton* liste) {
  if (name == nullptr) return ton_ohne_namen;
  return suche(name, liste);
}

tonsystem* parser_get_tonsystem(const char* name, tonsystem* liste) { return suche(name, liste); }
umstimmung* get_umstimmung(const char* name, umstimmung* liste) { return suche(name, liste); }
harmonie* get_harmonie(const char* name, harmonie* liste) { return suche(name, liste); }
logik* get_logik(const char* name, logik* liste) { return suche(name, liste); }

int get_logik_nummer(const char* name, logik* liste) {
  int nr = 0;
  for (; liste != nullptr; liste = liste->next, ++nr)
    if (name != nullptr && liste->name != nullptr && std::strcmp(liste->name, name) == 0) return nr;
  interner_fehler("get_logik_nummer", __LINE__);
}

int parameter_nummer(int aktueller_index, const char* such_name, parameter_liste* knoten) {
  for (; knoten != nullptr; knoten = knoten->next, ++aktueller_index)
    if (such_name != nullptr && std::strcmp(knoten->name, such_name) == 0) return aktueller_index;
  return -1;
}

int intervall_list_laenge(intervall* liste) { return laenge(liste); }
int ton_list_laenge(ton* liste) { return laenge(liste); }
int tonsystem_list_laenge(tonsystem* liste) { return laenge(liste); }
int umstimmungs_list_laenge(umstimmung* liste) { return laenge(liste); }
int logik_list_laenge(logik* liste) { return laenge(liste); }
int midi_list_laenge(midiliste* liste) { return laenge(liste); }
int parameter_list_laenge(parameter_liste* liste) { return laenge(liste); }
int argument_list_laenge(argument_liste* liste) { return laenge(liste); }
int harmonie_list_laenge(harmonie* liste) { return laenge(liste); }
int instrument_list_laenge(instrument* liste) { return laenge(liste); }

}  // namespace kvar
