// Name resolution and consistency checks.
//
// The parser accepts names before their declarations, so references are
// resolved here, once the whole program is read and its intervals and tones
// are evaluated. The check walks the lists in a fixed order (tone systems,
// retunings, call cycles, logics, MIDI channels) and stops at the first error.
// On the way it makes three corrections that the table generator relies on:
// the run-time parameter arguments of logic calls get their numbers, the
// channel bits of MIDI-input status bytes are cleared, and harmony triggers
// whose pre- or post-key is no key of their harmony are marked impossible
// (`vortaste` -2). Warnings go to compiler_warning, which shows nothing.
#include "compiler/checks.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/cycle_search.h"
#include "compiler/evaluation.h"
#include "compiler/messages.h"

namespace kvar {

namespace {

bool gleich(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

const char* text(const char* s) { return s != nullptr ? s : ""; }

// A call inside a bundle or a case branch: a retuning must get one argument per
// parameter; a tone system or a logic takes none.
void pruefe_aufruf_in_umstimmung(aktions_liste* aktion, const char* umstimmungs_name, int zeile,
                                 int fehler_nicht_parameterlos) {
  const char* name = aktion->u.aktion_aufruf.name;
  int argumente = argument_list_laenge(aktion->u.aktion_aufruf.argument_liste);
  if (umstimmung* u = get_umstimmung(name, list_of_umstimmungen)) {
    if (parameter_list_laenge(u->parameter_liste) != argumente)
      fatal_error_at(zeile, 60, text(umstimmungs_name), text(name));
  } else if (parser_get_tonsystem(name, list_of_tonsysteme) != nullptr ||
             get_logik(name, list_of_logiken) != nullptr) {
    if (argumente != 0)
      fatal_error_at(zeile, fehler_nicht_parameterlos, text(umstimmungs_name), text(name));
  } else {
    fatal_error_at(zeile, 36, text(name), text(umstimmungs_name));
  }
}

void pruefe_aufrufe_in_umstimmung(aktions_liste* aktionen, const char* umstimmungs_name, int zeile,
                                  int fehler_nicht_parameterlos) {
  for (; aktionen != nullptr; aktionen = aktionen->next)
    if (aktionen->aktions_typ == aktion_aufruf)
      pruefe_aufruf_in_umstimmung(aktionen, umstimmungs_name, zeile, fehler_nicht_parameterlos);
}

void pruefe_tonsysteme() {
  for (tonsystem* s = list_of_tonsysteme; s != nullptr; s = s->next) {
    // Anchor, tones and period of a Scala tone system come from its files.
    if (s->scala != nullptr) continue;
    check_komplex_intervall(s->periode, s->name, s->zeile);
    if (s->taste < 24 || s->taste > 108) fatal_error_at(s->zeile, 47, s->taste, text(s->name));
    for (ton* t = s->toene; t != nullptr; t = t->next)
      if (t->name != nullptr && get_ton(t->name, list_of_toene) == nullptr)
        fatal_error_at(s->zeile, 33, t->name, text(s->name));
  }
}

void pruefe_umstimmungen() {
  for (umstimmung* u = list_of_umstimmungen; u != nullptr; u = u->next) {
    switch (u->umstimmung_typ) {
      case umstimmung_taste_abs:
      case umstimmung_taste_rel:
      case umstimmung_breite_abs:
      case umstimmung_breite_rel:
      case umstimmung_midi_out:
        break;
      case umstimmung_toene_veraendert:
        for (ton* t = u->u.umstimmung_toene_veraendert.tonliste; t != nullptr; t = t->next) {
          if (t->name == nullptr) continue;
          if (t->ton_typ == ton_absolut) fatal_error_at(u->zeile, 48, text(u->name), t->name);
          if (!gleich(t->name, t->u.ton_komplex.bezugston))
            fatal_error(0, "check_konsistenz", __LINE__);
          if (t->name[0] != '@' && get_ton(t->name, list_of_toene) == nullptr)
            fatal_error_at(u->zeile, 34, t->name, text(u->name));
          check_komplex_intervall(t->u.ton_komplex.komplex_liste, u->name, u->zeile);
        }
        break;
      case umstimmung_wiederholung_abs:
        check_komplex_intervall(u->u.umstimmung_wiederholung_abs.komplex_liste, u->name, u->zeile);
        break;
      case umstimmung_wiederholung_rel:
        check_komplex_intervall(u->u.umstimmung_wiederholung_rel.komplex_liste, u->name, u->zeile);
        break;
      case umstimmung_umstimmungsbund:
        pruefe_aufrufe_in_umstimmung(u->u.umstimmung_umstimmungsbund.aktions_liste, u->name,
                                     u->zeile, 63);
        break;
      case umstimmung_umstimmungs_case: {
        case_liste* zweige = u->u.umstimmung_umstimmungs_case.umstimmungs_case_liste;
        for (case_liste* c = zweige; c != nullptr; c = c->next)
          if (!c->is_default && case_label_enthalten_in_case_liste(c->case_label, c->next))
            fatal_error_at(u->zeile, 22, c->case_label, text(u->name));
        int ansonsten = 0;
        for (case_liste* c = zweige; c != nullptr; c = c->next) {
          if (c->is_default && ++ansonsten > 1) fatal_error_at(u->zeile, 21, text(u->name));
          pruefe_aufrufe_in_umstimmung(c->case_aktion, u->name, u->zeile, 64);
        }
        break;
      }
      default:
        fatal_error(0, "check_konsistenz", __LINE__);
    }
  }
}

// Calls between retunings and logics must not go round in a circle: a bundle or
// a case calls the retunings and logics its actions name, a logic the retuning
// of its initial tuning. Nodes are all retunings in list order, then all
// logics; a name denotes the first node of that name, so a retuning wins over a
// logic of the same name.
void pruefe_aufruf_zyklen() {
  std::vector<const char*> knoten_name;
  std::vector<int> knoten_zeile;
  for (umstimmung* u = list_of_umstimmungen; u != nullptr; u = u->next) {
    knoten_name.push_back(u->name);
    knoten_zeile.push_back(u->zeile);
  }
  for (logik* l = list_of_logiken; l != nullptr; l = l->next) {
    knoten_name.push_back(l->name);
    knoten_zeile.push_back(l->zeile);
  }

  std::unordered_map<std::string_view, int> erster_knoten;
  for (int i = 0; i < static_cast<int>(knoten_name.size()); ++i)
    if (knoten_name[i] != nullptr) erster_knoten.emplace(knoten_name[i], i);
  auto ist_knoten = [&](const char* name) {
    return name != nullptr && erster_knoten.count(name) != 0;
  };
  auto nummer = [&](const char* name) {
    if (!ist_knoten(name)) fatal_error(29, text(name));
    return erster_knoten.at(name);
  };

  Abhaengigkeiten graph(knoten_name.size());
  auto kanten_der_aktionen = [&](int i, aktions_liste* a) {
    for (; a != nullptr; a = a->next)
      if (a->aktions_typ == aktion_aufruf && ist_knoten(a->u.aktion_aufruf.name))
        graph[i].push_back(nummer(a->u.aktion_aufruf.name));
  };
  int i = 0;
  for (umstimmung* u = list_of_umstimmungen; u != nullptr; u = u->next, ++i) {
    if (u->umstimmung_typ == umstimmung_umstimmungsbund) {
      kanten_der_aktionen(i, u->u.umstimmung_umstimmungsbund.aktions_liste);
    } else if (u->umstimmung_typ == umstimmung_umstimmungs_case) {
      for (case_liste* c = u->u.umstimmung_umstimmungs_case.umstimmungs_case_liste; c != nullptr;
           c = c->next)
        kanten_der_aktionen(i, c->case_aktion);
    }
  }
  for (logik* l = list_of_logiken; l != nullptr; l = l->next, ++i)
    if (l->einstimmungs_name != nullptr &&
        get_umstimmung(l->einstimmungs_name, list_of_umstimmungen) != nullptr)
      graph[i].push_back(nummer(l->einstimmungs_name));
  ordne_abhaengigkeiten(graph);

  suche_zyklen(graph, [&](int a, int j) {
    fatal_error_at(knoten_zeile[a], 66, text(knoten_name[a]), text(knoten_name[j]));
  });
}

void pruefe_logiken() {
  for (logik* l = list_of_logiken; l != nullptr; l = l->next) {
    check_ausloeser(l->ausloeser, l->name, l->zeile);
    if (l->ausloeser != nullptr && l->ausloeser->ausloeser_typ == ausloeser_default)
      fatal_error_at(l->zeile, 51, text(l->name));
    if (l->einstimmungs_name != nullptr &&
        parser_get_tonsystem(l->einstimmungs_name, list_of_tonsysteme) == nullptr) {
      umstimmung* u = get_umstimmung(l->einstimmungs_name, list_of_umstimmungen);
      if (u == nullptr) fatal_error_at(l->zeile, 37, l->einstimmungs_name, text(l->name));
      if (parameter_list_laenge(u->parameter_liste) != 0)
        fatal_error_at(l->zeile, 62, text(l->name), l->einstimmungs_name);
    }
    int ansonsten = 0;
    for (anweisung* a = l->anweisungsliste; a != nullptr; a = a->next) {
      if (a->ausloeser == nullptr) fatal_error(0, "check_konsistenz", __LINE__);
      check_ausloeser(a->ausloeser, l->name, l->zeile);
      if (a->ausloeser->ausloeser_typ == ausloeser_default) {
        if (++ansonsten > 1) fatal_error_at(l->zeile, 20, text(l->name));
        if (a->next != nullptr) compiler_warning(4, text(l->name));
      }
      check_aktionen(a->aktion, l->name, l->zeile);
    }
  }
}

// A channel range [von, bis] that starts strictly below the other's start and
// ends strictly inside the other.
bool echte_ueberschneidung(const instrument* a, const instrument* b) {
  return a->midi_von < b->midi_von && a->midi_bis > b->midi_von && a->midi_bis < b->midi_bis;
}

void pruefe_instrumente() {
  bool belegt[17] = {};
  for (instrument* i = list_of_instrumente; i != nullptr; i = i->next) {
    if (i->midi_von == 0 && i->midi_bis == 0) {
      belegt[0] = true;
    } else {
      for (int k = i->midi_von; k <= i->midi_bis; ++k)
        if (k >= 0 && k <= 16) belegt[k] = true;
    }
    for (instrument* j = i->next; j != nullptr; j = j->next)
      if (echte_ueberschneidung(i, j) || echte_ueberschneidung(j, i))
        compiler_warning(8, i->midi_in, j->midi_in);
  }
  for (int k = 1; k <= 16; ++k) {
    if (!belegt[k]) {
      compiler_warning(5);
      break;
    }
  }
}

}  // namespace

void setze_nummer_von_abstand_und_zentrum() {
  for (logik* l = list_of_logiken; l != nullptr; l = l->next) {
    for (anweisung* r = l->anweisungsliste; r != nullptr; r = r->next) {
      for (aktions_liste* a = r->aktion; a != nullptr; a = a->next) {
        if (a->aktions_typ != aktion_aufruf) continue;
        for (argument_liste* arg = a->u.aktion_aufruf.argument_liste; arg != nullptr;
             arg = arg->next) {
          if (arg->argument.argument_typ == zahl) continue;
          if (arg->argument.argument_typ != parameter)
            fatal_error(0, "setze_nummer_von_abstand_und_zentrum", __LINE__);
          const char* name = arg->argument.u.parameter.parameter_name;
          if (gleich(name, "ABSTAND") || gleich(name, "DISTANCE"))
            arg->argument.u.parameter.parameter_nummer = 0;
          else if (gleich(name, "ZENTRUM") || gleich(name, "CENTER"))
            arg->argument.u.parameter.parameter_nummer = 1;
          else
            fatal_error_at(l->zeile, 39, text(name), text(a->u.aktion_aufruf.name), text(l->name));
        }
      }
    }
  }
}

int enthalten_in_tastenliste(int taste, harmonie_taste* lauf) {
  for (; lauf != nullptr; lauf = lauf->next)
    if (lauf->taste == taste) return 1;
  return 0;
}

int case_label_enthalten_in_case_liste(double case_label, case_liste* lauf) {
  const int label = static_cast<int>(case_label);
  for (; lauf != nullptr; lauf = lauf->next)
    if (!lauf->is_default && lauf->case_label == label) return 1;
  return 0;
}

void check_ausloeser(ausloeser* ausloeser, const char* name, int zeile) {
  if (ausloeser == nullptr) return;
  switch (ausloeser->ausloeser_typ) {
    case ausloeser_taste:
    case ausloeser_default:
      return;
    case ausloeser_harmonie:
    case ausloeser_harmonie_form: {
      auto& h = ausloeser->u.ausloeser_harmonie;
      harmonie* dekl = get_harmonie(h.name, list_of_harmonien);
      if (dekl == nullptr) fatal_error_at(zeile, 30, text(h.name), text(name));
      if (h.vortaste != -1 && !enthalten_in_tastenliste(h.vortaste, dekl->tastenliste)) {
        compiler_warning(2, text(name));
        h.vortaste = -2;
      }
      if (h.nachtaste != -1 && !enthalten_in_tastenliste(h.nachtaste, dekl->tastenliste)) {
        compiler_warning(2, text(name));
        h.vortaste = -2;
      }
      return;
    }
    case ausloeser_midi_in: {
      midiliste* m = ausloeser->u.ausloeser_midi_in.midi_code;
      if (m == nullptr) return;
      if (m->midi_code < 128 || m->midi_code > 255) fatal_error_at(zeile, 50, text(name), "Statusbyte");
      if ((m->midi_code & 0x0F) != 0) {
        m->midi_code &= 0xF0;
        compiler_warning(1, text(name));
      }
      for (m = m->next; m != nullptr; m = m->next)
        if (m->midi_code < 0 || m->midi_code > 127) fatal_error_at(zeile, 50, text(name), "Datenbyte");
      return;
    }
  }
  fatal_error(0, "check_ausloeser", __LINE__);
}

void check_aktionen(aktions_liste* aktionen, const char* name, int zeile) {
  for (; aktionen != nullptr; aktionen = aktionen->next) {
    if (aktionen->aktions_typ == aktion_midi_out) {
      midiliste* m = aktionen->u.aktion_midi_out.midi_code;
      if (m != nullptr && (m->midi_code < 128 || m->midi_code > 255))
        compiler_warning(1, text(name));
      for (; m != nullptr; m = m->next)
        if (m->midi_code < 0 || m->midi_code > 255) fatal_error_at(zeile, 50, text(name), "Byte 0..255");
      continue;
    }
    const char* ziel = aktionen->u.aktion_aufruf.name;
    umstimmung* u = get_umstimmung(ziel, list_of_umstimmungen);
    tonsystem* s = parser_get_tonsystem(ziel, list_of_tonsysteme);
    logik* l = get_logik(ziel, list_of_logiken);
    int treffer = (u != nullptr) + (s != nullptr) + (l != nullptr);
    if (treffer == 0) fatal_error_at(zeile, 38, text(ziel), text(name));
    if (treffer > 1) compiler_warning(3, text(ziel), text(name));
    int argumente = argument_list_laenge(aktionen->u.aktion_aufruf.argument_liste);
    int erwartet = u != nullptr ? parameter_list_laenge(u->parameter_liste) : 0;
    if (argumente != erwartet) fatal_error_at(zeile, 61, text(name), text(ziel));
  }
}

void check_konsistenz() {
  allgemeine_initialisierungen();
  pruefe_tonsysteme();
  pruefe_umstimmungen();
  pruefe_aufruf_zyklen();
  pruefe_logiken();
  pruefe_instrumente();
}

}  // namespace kvar
