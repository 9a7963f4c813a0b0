// The table generator.
//
// Every logic's own trigger goes into the global trigger lists of all 16
// instruments (one record per instrument, in declaration order); firing it
// activates the logic. The rules of each logic become its local trigger
// lists, one list head per logic, which execute_aktion hooks behind the
// global triggers while the logic is active. Action lists are expanded in
// full: a call of a logic, tone system or retuning becomes run-time actions,
// a bundle is flattened into its actions, arguments are bound to value arrays
// (a shared cached constant, or the run-time parameter array ABSTAND or
// ZENTRUM), and frequencies and ratios are converted to the fixed-point pitch
// scale. A tone system taken from Scala files comes with its frequencies
// already read (by the driver, after the parse), and is converted the same
// way. The expansion of a logic's activation is made once per logic and
// kind and shared by the 16 instruments.
//
// The work is bounded by the program's size, not by what its calls multiply
// into: every record an expansion makes is counted, and past
// kMaxExpandedRecords the compile stops with error 83 naming the outermost
// call being expanded; calls nested deeper than kMaxCallDepth (only a chain
// of retunings that call retunings gets there) stop with error 84 before the
// recursion can exhaust the stack. Records that depend only on their
// declaration (the run-time form of a tone system, a comparison pattern, a
// tone-change list) are made once and shared by every action and trigger
// that uses them. Every list keeps its tail and the logics are numbered once,
// so building the tables takes time linear in the number of logics.
//
// Conditions the compiler's checks exclude are internal errors, reported as
// error 0 with "TABGEN" and a number naming the place. Values that do not fit
// the run-time records (more than 72 places, frequencies and ratios beyond
// the 32-bit pitch scale) are refused with error 49 naming the declaration,
// never cut or wrapped.
#include "engine/tabgen.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

#include "compiler/arena.h"
#include "compiler/declarations.h"
#include "compiler/evaluation.h"
#include "compiler/messages.h"
#include "engine/runtime.h"

namespace kvar {

namespace {

[[noreturn]] void interner_fehler(int stelle) { fatal_error(0, "TABGEN", stelle); }

template <class T>
T* neu() {
  return static_cast<T*>(xcalloc(1, sizeof(T)));
}

// One run of the generator: the work counters, the records shared per
// declaration, the logics' numbers and the tails of the lists it appends to.
class Generator {
 public:
  void run();

 private:
  long expandierte_records = 0;
  int aufruf_tiefe = 0;
  const char* aeusserer_aufruf = nullptr;  // the call being expanded at depth 1
  std::unordered_map<const logik*, int> logik_nummer;
  std::unordered_map<const struct tonsystem*, TSYS*> tonsysteme;
  std::unordered_map<const harmonie*, PTRN*> muster;
  std::unordered_map<const umstimmung*, ton_einstell*> tonlisten;
  std::unordered_map<int16_t, int16_t*> konstanten;
  struct cache_konstanten** konstanten_ende = &cache_konstanten;
  harmonie_ereignis** ende_harmonie[ANZAHL_INSTRUMENTE] = {};
  keyboard_ereignis** ende_keyboard[ANZAHL_INSTRUMENTE] = {};
  midi_ereignis** ende_midi[ANZAHL_INSTRUMENTE] = {};
  std::vector<harmonie_ereignis**> lokal_ende_harmonie;
  std::vector<keyboard_ereignis**> lokal_ende_keyboard;
  std::vector<midi_ereignis**> lokal_ende_midi;

  // A record of an expansion: counted against the bound.
  template <class T>
  T* neu_expandiert() {
    if (++expandierte_records > kMaxExpandedRecords)
      fatal_error(83, aeusserer_aufruf ? aeusserer_aufruf : "", static_cast<int>(kMaxExpandedRecords));
    return neu<T>();
  }

  int16_t* neues_feld(std::size_t anzahl) { return static_cast<int16_t*>(xcalloc(anzahl, sizeof(int16_t))); }

  int32_t tonhoehe(double hz, const char* name) {
    if (!frequenz_passt(hz)) fatal_error(49, name ? name : "");
    return tonhoehe_aus_frequenz(hz);
  }

  int32_t intervallwert(double faktor, const char* name) {
    if (!faktor_passt(faktor)) fatal_error(49, name ? name : "");
    return intervall_aus_faktor(faktor);
  }

  // Appends e at the tail slot ende and moves the slot behind it.
  template <class T>
  static void anhaengen(T**& ende, T* e) {
    *ende = e;
    ende = &e->next;
  }

  // A list of n heads, zero-filled, living as long as the syntax arena. More
  // heads than a block holds come from beside the arena.
  template <class T>
  static T** kopf_feld(std::size_t n) {
    if (n <= kSyntaxBlockSize / 2 / sizeof(T*)) return static_cast<T**>(xcalloc(n, sizeof(T*)));
    if (n > SIZE_MAX / sizeof(T*)) fatal_error(4);
    return static_cast<T**>(xmalloc_gross(n * sizeof(T*)));
  }

  // The comparison pattern of a harmony, made once per harmony: triggers
  // only read it.
  PTRN* expand_pattern(const char* name) {
    harmonie* h = get_harmonie(name, list_of_harmonien);
    if (h == nullptr) interner_fehler(1);
    PTRN*& geteilt = muster[h];
    if (geteilt != nullptr) return geteilt;
    PTRN* p = neu<PTRN>();
    geteilt = p;
    for (int16_t& t : p->tonigkeit) t = 1;
    for (harmonie_taste* t = h->tastenliste; t != nullptr; t = t->next) {
      if (t->taste < 0 || t->taste >= MAX_BREITE) fatal_error(49, h->name);
      p->tonigkeit[t->taste] = t->stern == '*' ? 0 : 2;
    }
    return p;
  }

  int16_t* create_midi_scan_liste(midiliste* liste) {
    int n = midi_list_laenge(liste);
    int16_t* feld = neues_feld(static_cast<std::size_t>(n) + 1);
    int i = 0;
    for (; liste != nullptr; liste = liste->next) feld[i++] = static_cast<int16_t>(liste->midi_code);
    feld[i] = -1;
    return feld;
  }

  // The cache keeps its list in the order the constants were first used;
  // the index finds an entry without walking it.
  int16_t* get_cache_konstante(int wert) {
    const int16_t w = static_cast<int16_t>(wert);
    int16_t*& feld = konstanten[w];
    if (feld != nullptr) return feld;
    struct cache_konstanten* c = neu<struct cache_konstanten>();
    for (int16_t& k : c->konstante) k = w;
    anhaengen(konstanten_ende, c);
    feld = c->konstante;
    return feld;
  }

  int16_t* get_wert_of_argument(const argument& a, interpreter_parameter_liste* bindung) {
    switch (a.argument_typ) {
      case zahl:
        return get_cache_konstante(a.u.zahl.zahl);
      case parameter: {
        int j = a.u.parameter.parameter_nummer;
        if (j < 0) interner_fehler(2);
        for (; j > 0 && bindung != nullptr; --j) bindung = bindung->next;
        if (bindung == nullptr) interner_fehler(3);
        return bindung->werte_feld;
      }
    }
    interner_fehler(4);
  }

  interpreter_parameter_liste* gen_parameter_liste(argument_liste* argumente, interpreter_parameter_liste* bindung) {
    interpreter_parameter_liste* erstes = nullptr;
    interpreter_parameter_liste** ende = &erstes;
    for (; argumente != nullptr; argumente = argumente->next) {
      interpreter_parameter_liste* p = neu_expandiert<interpreter_parameter_liste>();
      p->werte_feld = get_wert_of_argument(argumente->argument, bindung);
      *ende = p;
      ende = &p->next;
    }
    return erstes;
  }

  double get_komplex_faktor(komplex_intervall* liste) {
    double f = 1.0;
    for (; liste != nullptr; liste = liste->next) {
      intervall* i = get_intervall(liste->name, list_of_intervalle);
      if (i == nullptr || i->intervall_typ != intervall_absolut) interner_fehler(5);
      f *= std::pow(i->u.intervall_absolut.intervall_wert, liste->faktor);
    }
    return f;
  }

  double absolute_frequenz(const char* name) {
    ton* t = name ? get_ton(name, list_of_toene) : nullptr;
    if (t == nullptr || t->ton_typ != ton_absolut) interner_fehler(6);
    return t->u.ton_absolut.ton_wert;
  }

  double get_komplex_frequenz(const ton& t) {
    return absolute_frequenz(t.u.ton_komplex.bezugston) * get_komplex_faktor(t.u.ton_komplex.komplex_liste);
  }

  // The tone settings of a tone change, made once per retuning: actions only
  // read them.
  ton_einstell* expand_tonliste(const umstimmung* u) {
    ton_einstell*& geteilt = tonlisten[u];
    if (geteilt != nullptr) return geteilt;
    ton* liste = u->u.umstimmung_toene_veraendert.tonliste;
    const char* umstimmung_name = u->name;
    ton_einstell* erstes = nullptr;
    ton_einstell** ende = &erstes;
    int anzahl = 0;
    for (; liste != nullptr; liste = liste->next) {
      if (++anzahl > MAX_BREITE) fatal_error(49, umstimmung_name);
      ton_einstell* e = neu<ton_einstell>();
      switch (liste->ton_typ) {
        case ton_absolut:
          if (liste->name == nullptr) {
            e->ton_einstell_typ = einstell_stumm;
          } else {
            e->ton_einstell_typ = einstell_absolut;
            e->u.einstell_absolut.wert = tonhoehe(liste->u.ton_absolut.ton_wert, liste->name);
          }
          break;
        case ton_komplex:
          if (liste->name == nullptr) {
            e->ton_einstell_typ = einstell_stumm;
          } else if (liste->name[0] == '@' && liste->name[1] == '\0') {
            if (liste->u.ton_komplex.komplex_liste == nullptr) {
              e->ton_einstell_typ = einstell_gleich;
            } else {
              e->ton_einstell_typ = einstell_relativ;
              e->u.einstell_relativ.wert =
                  intervallwert(get_komplex_faktor(liste->u.ton_komplex.komplex_liste), umstimmung_name);
            }
          } else {
            e->ton_einstell_typ = einstell_absolut;
            e->u.einstell_absolut.wert = tonhoehe(get_komplex_frequenz(*liste), umstimmung_name);
          }
          break;
        default:
          interner_fehler(7);
      }
      *ende = e;
      ende = &e->next;
    }
    geteilt = erstes;
    return erstes;
  }

  // Expands each element and chains the expansions in list order; an element
  // may expand into no action, one, or several (a bundle).
  do_aktion* expand_aktions_liste(aktions_liste* liste, interpreter_parameter_liste* bindung) {
    do_aktion* erstes = nullptr;
    do_aktion** ende = &erstes;
    for (; liste != nullptr; liste = liste->next) {
      do_aktion* teil = nullptr;
      switch (liste->aktions_typ) {
        case aktion_aufruf:
          teil = expandiere_name(liste->u.aktion_aufruf.name, liste->u.aktion_aufruf.argument_liste, bindung);
          break;
        case aktion_midi_out: {
          teil = neu_expandiert<do_aktion>();
          teil->name = "MidiOut";
          teil->aufruf_typ = aufruf_midi_out;
          teil->u.aufruf_midi_out.out_liste = liste->u.aktion_midi_out.midi_code;
          break;
        }
        default:
          interner_fehler(8);
      }
      *ende = teil;
      while (*ende != nullptr) ende = &(*ende)->next;
    }
    return erstes;
  }

  // Labelled branches first, then the default branches, each group in order.
  case_element* expand_case_liste(case_liste* liste, interpreter_parameter_liste* bindung) {
    case_element* erstes = nullptr;
    case_element** ende = &erstes;
    for (int durchgang = 0; durchgang < 2; ++durchgang) {
      for (case_liste* c = liste; c != nullptr; c = c->next) {
        if ((c->is_default != 0) != (durchgang == 1)) continue;
        case_element* e = neu_expandiert<case_element>();
        e->case_wert = static_cast<int16_t>(c->case_label);
        e->is_default = durchgang == 1 ? 1 : 0;
        e->case_aktion = expand_aktions_liste(c->case_aktion, bindung);
        *ende = e;
        ende = &e->next;
      }
    }
    return erstes;
  }

  do_aktion* expandiere_tonsystem(struct tonsystem* t) {
    do_aktion* a = neu_expandiert<do_aktion>();
    a->name = t->name;
    a->aufruf_typ = aufruf_tonsystem;
    a->u.aufruf_tonsystem.tonsystem = laufzeit_tonsystem(t);
    return a;
  }

 public:
  // The run-time form of a tone system, made once per tone system: actions
  // copy it into the instrument.
  TSYS* laufzeit_tonsystem(struct tonsystem* t) {
    TSYS*& geteilt = tonsysteme[t];
    if (geteilt != nullptr) return geteilt;
    TSYS* ts = neu<TSYS>();
    geteilt = ts;
    if (const scala_tonsystem* s = t->scala) {
      // Read by the driver after the parse; a compile that skipped that has
      // no tones to give.
      if (!s->gelesen) interner_fehler(20);
      if (!tonsystem_aus_frequenzen(t->taste, s->breite, s->hz, s->periode_cent, *ts))
        fatal_error(49, t->name);
      return ts;
    }
    int breite = 0;
    for (ton* p = t->toene; p != nullptr; p = p->next) {
      if (breite == MAX_BREITE) fatal_error(49, t->name);
      ts->ton[breite++] = p->name == nullptr ? 0 : tonhoehe(absolute_frequenz(p->name), p->name);
    }
    if (breite == 0 || t->taste < INT16_MIN || t->taste > INT16_MAX) fatal_error(49, t->name);
    ts->anker = static_cast<int16_t>(t->taste);
    ts->breite = static_cast<int16_t>(breite);
    ts->periode = intervallwert(get_wert_komplex_intervall(t->periode), t->name);
    return ts;
  }

 private:

  do_aktion* expandiere_logik(logik* l) {
    do_aktion* a = neu_expandiert<do_aktion>();
    a->name = l->name;
    a->aufruf_typ = aufruf_logik;
    if (l->einstimmungs_name != nullptr) {
      if (struct tonsystem* t = parser_get_tonsystem(l->einstimmungs_name, list_of_tonsysteme))
        a->u.aufruf_logik.einstimmung = expandiere_tonsystem(t);
      else if (umstimmung* u = get_umstimmung(l->einstimmungs_name, list_of_umstimmungen))
        a->u.aufruf_logik.einstimmung = expandiere_umstimmung(u, nullptr);
      else
        interner_fehler(9);
    }
    auto nummer = logik_nummer.find(l);
    if (nummer == logik_nummer.end()) interner_fehler(18);
    const int k = nummer->second;
    a->u.aufruf_logik.lokal_harmonie = &first_lokal_harmonie[k];
    a->u.aufruf_logik.lokal_keyboard = &first_lokal_keyboard[k];
    a->u.aufruf_logik.lokal_midi = &first_lokal_midi[k];
    return a;
  }

  do_aktion* expandiere_umstimmung(umstimmung* u, interpreter_parameter_liste* bindung) {
    if (u->umstimmung_typ == umstimmung_umstimmungsbund)
      return expand_aktions_liste(u->u.umstimmung_umstimmungsbund.aktions_liste, bindung);
    do_aktion* a = neu_expandiert<do_aktion>();
    a->name = u->name;
    switch (u->umstimmung_typ) {
      case umstimmung_taste_abs:
        a->aufruf_typ = aufruf_umst_taste_abs;
        a->u.aufruf_umst_taste_abs.wert = get_wert_of_argument(u->u.umstimmung_taste_abs.argument, bindung);
        break;
      case umstimmung_taste_rel:
        a->aufruf_typ = aufruf_umst_taste_rel;
        a->u.aufruf_umst_taste_rel.wert = get_wert_of_argument(u->u.umstimmung_taste_rel.argument, bindung);
        a->u.aufruf_umst_taste_rel.rechenzeichen = u->u.umstimmung_taste_rel.rechenzeichen;
        break;
      case umstimmung_breite_abs:
        a->aufruf_typ = aufruf_umst_breite_abs;
        a->u.aufruf_umst_breite_abs.wert = get_wert_of_argument(u->u.umstimmung_breite_abs.argument, bindung);
        break;
      case umstimmung_breite_rel:
        a->aufruf_typ = aufruf_umst_breite_rel;
        a->u.aufruf_umst_breite_rel.wert = get_wert_of_argument(u->u.umstimmung_breite_rel.argument, bindung);
        a->u.aufruf_umst_breite_rel.rechenzeichen = u->u.umstimmung_breite_rel.rechenzeichen;
        break;
      case umstimmung_toene_veraendert:
        a->aufruf_typ = aufruf_umst_toene_veraendert;
        a->u.aufruf_umst_toene_veraendert.tonliste = expand_tonliste(u);
        break;
      case umstimmung_wiederholung_abs:
        a->aufruf_typ = aufruf_umst_wiederholung_abs;
        a->u.aufruf_umst_wiederholung_abs.faktor =
            intervallwert(get_wert_komplex_intervall(u->u.umstimmung_wiederholung_abs.komplex_liste), u->name);
        break;
      case umstimmung_wiederholung_rel:
        a->aufruf_typ = aufruf_umst_wiederholung_rel;
        a->u.aufruf_umst_wiederholung_rel.faktor =
            intervallwert(get_wert_komplex_intervall(u->u.umstimmung_wiederholung_rel.komplex_liste), u->name);
        break;
      case umstimmung_umstimmungs_case:
        a->aufruf_typ = aufruf_umst_umst_case;
        a->u.aufruf_umst_umst_case.wert = get_wert_of_argument(u->u.umstimmung_umstimmungs_case.argument, bindung);
        a->u.aufruf_umst_umst_case.umst_case =
            expand_case_liste(u->u.umstimmung_umstimmungs_case.umstimmungs_case_liste, bindung);
        break;
      case umstimmung_midi_out:
        a->aufruf_typ = aufruf_midi_out;
        a->u.aufruf_midi_out.out_liste = u->u.umstimmung_midi_out.out_liste;
        break;
      default:
        interner_fehler(10);
    }
    return a;
  }

  // A called name is a logic, else a tone system, else a retuning.
  // Calls nest as deep as retunings call retunings; the depth is bounded so
  // that the recursion stays far from the end of the stack.
  do_aktion* expandiere_name(const char* name, argument_liste* argumente, interpreter_parameter_liste* bindung) {
    if (name == nullptr) return nullptr;
    struct Ebene {
      Generator& g;
      Ebene(Generator& gen, const char* aufruf) : g(gen) {
        if (++g.aufruf_tiefe == 1) g.aeusserer_aufruf = aufruf;
        if (g.aufruf_tiefe > kMaxCallDepth) fatal_error(84, g.aeusserer_aufruf, kMaxCallDepth);
      }
      ~Ebene() { --g.aufruf_tiefe; }
    } ebene(*this, name);
    if (logik* l = get_logik(name, list_of_logiken)) return expandiere_logik(l);
    if (struct tonsystem* t = parser_get_tonsystem(name, list_of_tonsysteme)) return expandiere_tonsystem(t);
    if (umstimmung* u = get_umstimmung(name, list_of_umstimmungen))
      return expandiere_umstimmung(u, gen_parameter_liste(argumente, bindung));
    interner_fehler(11);
  }

  // A harmony trigger whose pre-key the consistency check marked with -2 can
  // never fire and is left out.
  bool ist_ausgeschlossen(const ausloeser* a) {
    return (a->ausloeser_typ == ausloeser_harmonie || a->ausloeser_typ == ausloeser_harmonie_form) &&
           a->u.ausloeser_harmonie.vortaste == -2;
  }

  harmonie_ereignis* neues_harmonie_ereignis(const ausloeser* a, const char* name) {
    harmonie_ereignis* e = neu<harmonie_ereignis>();
    e->pattern = expand_pattern(a->u.ausloeser_harmonie.name);
    e->ist_harmonieform = a->ausloeser_typ == ausloeser_harmonie_form ? 1 : 0;
    e->vortaste = static_cast<int16_t>(a->u.ausloeser_harmonie.vortaste);
    e->nachtaste = static_cast<int16_t>(a->u.ausloeser_harmonie.nachtaste);
    e->name = name;
    return e;
  }

  keyboard_ereignis* neues_keyboard_ereignis(const ausloeser* a, const char* name) {
    keyboard_ereignis* e = neu<keyboard_ereignis>();
    const char* t = a->u.ausloeser_taste.taste;
    if (t == nullptr) interner_fehler(12);
    e->taste = t[0];
    e->name = name;
    return e;
  }

  midi_ereignis* neues_midi_ereignis(const ausloeser* a, const char* name) {
    midi_ereignis* e = neu<midi_ereignis>();
    e->first_pos = e->scan_pos = create_midi_scan_liste(a->u.ausloeser_midi_in.midi_code);
    e->name = name;
    return e;
  }

  void insert_in_globale_liste(int instrument, logik* l) {
    const ausloeser* a = l->ausloeser;
    if (a == nullptr || ist_ausgeschlossen(a)) return;
    switch (a->ausloeser_typ) {
      case ausloeser_harmonie:
      case ausloeser_harmonie_form: {
        harmonie_ereignis* e = neues_harmonie_ereignis(a, l->name);
        e->the_logik_to_expand = l;
        anhaengen(ende_harmonie[instrument], e);
        break;
      }
      case ausloeser_taste: {
        keyboard_ereignis* e = neues_keyboard_ereignis(a, l->name);
        e->the_logik_to_expand = l;
        anhaengen(ende_keyboard[instrument], e);
        break;
      }
      case ausloeser_midi_in: {
        midi_ereignis* e = neues_midi_ereignis(a, l->name);
        e->the_logik_to_expand = l;
        anhaengen(ende_midi[instrument], e);
        break;
      }
      default:  // a logic cannot be triggered by ANSONSTEN
        interner_fehler(13);
    }
  }

  void insert_in_lokale_liste(int nummer, anweisung* regel, const char* name) {
    const ausloeser* a = regel->ausloeser;
    if (a == nullptr || ist_ausgeschlossen(a)) return;
    switch (a->ausloeser_typ) {
      case ausloeser_harmonie:
      case ausloeser_harmonie_form: {
        harmonie_ereignis* e = neues_harmonie_ereignis(a, name);
        e->aktion = expand_aktions_liste(regel->aktion, start_parameter_liste);
        anhaengen(lokal_ende_harmonie[nummer], e);
        break;
      }
      case ausloeser_default: {
        harmonie_ereignis* e = neu<harmonie_ereignis>();
        e->ist_harmonieform = 2;
        e->name = name;
        e->aktion = expand_aktions_liste(regel->aktion, start_parameter_liste);
        anhaengen(lokal_ende_harmonie[nummer], e);
        break;
      }
      case ausloeser_taste: {
        keyboard_ereignis* e = neues_keyboard_ereignis(a, name);
        e->aktion = expand_aktions_liste(regel->aktion, start_parameter_liste);
        anhaengen(lokal_ende_keyboard[nummer], e);
        break;
      }
      case ausloeser_midi_in: {
        midi_ereignis* e = neues_midi_ereignis(a, name);
        e->aktion = expand_aktions_liste(regel->aktion, start_parameter_liste);
        anhaengen(lokal_ende_midi[nummer], e);
        break;
      }
      default:
        interner_fehler(14);
    }
  }

  // The 16 lists of one kind are built from the same logics in the same order,
  // so one expansion per entry serves all instruments.
  template <class T>
  void expandiere_in_step(T* (&listen)[ANZAHL_INSTRUMENTE]) {
    T* walk[ANZAHL_INSTRUMENTE];
    for (int i = 0; i < ANZAHL_INSTRUMENTE; ++i) walk[i] = listen[i];
    while (walk[0] != nullptr) {
      if (walk[0]->the_logik_to_expand == nullptr) interner_fehler(15);
      do_aktion* a = expandiere_logik(walk[0]->the_logik_to_expand);
      for (int i = 0; i < ANZAHL_INSTRUMENTE; ++i) {
        if (walk[i] == nullptr) interner_fehler(16);
        walk[i]->aktion = a;
        walk[i] = walk[i]->next;
      }
    }
  }

  void expandiere_in_globale_liste() {
    expandiere_in_step(first_harmonie);
    expandiere_in_step(first_keyboard);
    expandiere_in_step(first_midi);
  }

  void baue_ausgabe_instrument() {
    for (auto& zeile : ausgabe_instrument) {
      zeile[0] = 0;
      zeile[1] = 0;
      zeile[2] = -1;
      zeile[3] = -1;
    }
    for (instrument* i = list_of_instrumente; i != nullptr; i = i->next) {
      if (i->midi_in < 1 || i->midi_in > ANZAHL_INSTRUMENTE || i->midi_umleit < 0 ||
          i->midi_umleit > ANZAHL_INSTRUMENTE)
        interner_fehler(17);
      int16_t* zeile = ausgabe_instrument[i->midi_in - 1];
      zeile[0] = static_cast<int16_t>(i->midi_von);
      zeile[1] = static_cast<int16_t>(i->midi_bis);
      zeile[2] = static_cast<int16_t>(i->midi_umleit - 1);
    }
    // Follow redirections to their end; 32 passes that all still followed one
    // can only come from a cycle.
    for (int durchgang = 1;; ++durchgang) {
      if (durchgang == 33) fatal_error(68);
      bool gefolgt = false;
      for (auto& zeile : ausgabe_instrument) {
        int u = zeile[2];
        if (u != -1 && ausgabe_instrument[u][2] != -1) {
          zeile[2] = ausgabe_instrument[u][2];
          gefolgt = true;
        }
      }
      if (!gefolgt) break;
    }
  }
};

}  // namespace

void tabellen_vergessen() {
  cache_konstanten = nullptr;
  for (int i = 0; i < ANZAHL_INSTRUMENTE; ++i) {
    first_harmonie[i] = nullptr;
    first_keyboard[i] = nullptr;
    first_midi[i] = nullptr;
    last_global_harmonie[i] = nullptr;
    last_global_keyboard[i] = nullptr;
    last_global_midi[i] = nullptr;
  }
  first_lokal_harmonie = nullptr;
  first_lokal_keyboard = nullptr;
  first_lokal_midi = nullptr;
}

void Generator::run() {
  tabellen_vergessen();

  int n = 0;
  for (logik* l = list_of_logiken; l != nullptr; l = l->next) logik_nummer.emplace(l, n++);

  for (int i = 0; i < ANZAHL_INSTRUMENTE; ++i) {
    ende_harmonie[i] = &first_harmonie[i];
    ende_keyboard[i] = &first_keyboard[i];
    ende_midi[i] = &first_midi[i];
    for (logik* l = list_of_logiken; l != nullptr; l = l->next) insert_in_globale_liste(i, l);
    last_global_harmonie[i] = ende_harmonie[i];
    last_global_keyboard[i] = ende_keyboard[i];
    last_global_midi[i] = ende_midi[i];
  }

  // At least one head each, so the arrays exist even without logics.
  const std::size_t koepfe = n == 0 ? 1 : static_cast<std::size_t>(n);
  first_lokal_harmonie = kopf_feld<harmonie_ereignis>(koepfe);
  first_lokal_keyboard = kopf_feld<keyboard_ereignis>(koepfe);
  first_lokal_midi = kopf_feld<midi_ereignis>(koepfe);
  lokal_ende_harmonie.resize(koepfe);
  lokal_ende_keyboard.resize(koepfe);
  lokal_ende_midi.resize(koepfe);
  for (std::size_t k = 0; k < koepfe; ++k) {
    lokal_ende_harmonie[k] = &first_lokal_harmonie[k];
    lokal_ende_keyboard[k] = &first_lokal_keyboard[k];
    lokal_ende_midi[k] = &first_lokal_midi[k];
  }

  int nummer = 0;
  for (logik* l = list_of_logiken; l != nullptr; l = l->next, ++nummer)
    for (anweisung* regel = l->anweisungsliste; regel != nullptr; regel = regel->next)
      insert_in_lokale_liste(nummer, regel, l->name);

  expandiere_in_globale_liste();
  baue_ausgabe_instrument();
}

void klangor_tabellen_generator() {
  // The generator's own indexes come from the general heap; running out of
  // it is the compiler's out-of-memory error, as for the arena.
  try {
    Generator().run();
  } catch (const std::bad_alloc&) {
    fatal_error(4);
  }
}

bool tonsystem_aus_frequenzen(int anker, int breite, const double* hz, double periode_cent,
                              TSYS& ts) {
  if (breite < 1 || breite > MAX_BREITE || anker < INT16_MIN || anker > INT16_MAX) return false;
  const double faktor = std::exp2(periode_cent / 1200.0);
  if (!faktor_passt(faktor)) return false;
  for (int i = 0; i < breite; ++i)
    if (hz[i] != 0 && !frequenz_passt(hz[i])) return false;
  ts = TSYS();
  ts.anker = static_cast<int16_t>(anker);
  ts.breite = static_cast<int16_t>(breite);
  ts.periode = intervall_aus_faktor(faktor);
  for (int i = 0; i < breite; ++i) ts.ton[i] = hz[i] == 0 ? 0 : tonhoehe_aus_frequenz(hz[i]);
  return true;
}

TSYS tonsystem_tabelle(struct tonsystem* t) {
  try {
    return *Generator().laufzeit_tonsystem(t);
  } catch (const std::bad_alloc&) {
    fatal_error(4);
  }
}

}  // namespace kvar
