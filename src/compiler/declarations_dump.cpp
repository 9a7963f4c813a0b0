// Canonical text of the declaration lists.
//
// Every declaration is one line that starts with the kind of its list and its
// name, followed by its fields in a fixed order. Numbers are written with up
// to 12 significant digits, so values that differ only by rounding give the
// same text. Empty positions of tone systems and tone-changing retunings are
// written as nothing between commas, as in the source; a parameter argument
// shows its name and, after '#', the number it was resolved to.
#include "compiler/declarations_dump.h"

#include <cstdio>

#include "compiler/declarations.h"

namespace kvar {

namespace {

std::string zahl_text(double wert) {
  char puffer[64];
  std::snprintf(puffer, sizeof puffer, "%.12g", wert);
  return puffer;
}

std::string name_text(const char* name) { return name != nullptr ? name : ""; }

std::string terme(komplex_intervall* k) {
  std::string s;
  for (; k != nullptr; k = k->next) {
    if (!s.empty()) s += ' ';
    s += '(' + zahl_text(k->faktor) + ' ' + name_text(k->name) + ')';
  }
  return s;
}

std::string argument_text(const argument& a) {
  if (a.argument_typ == zahl) return std::to_string(a.u.zahl.zahl);
  return name_text(a.u.parameter.parameter_name) + '#' +
         std::to_string(a.u.parameter.parameter_nummer);
}

std::string bytes(midiliste* m) {
  std::string s = "(";
  for (midiliste* lauf = m; lauf != nullptr; lauf = lauf->next) {
    if (lauf != m) s += ", ";
    s += std::to_string(lauf->midi_code);
  }
  return s + ')';
}

std::string aktionen(aktions_liste* a) {
  std::string s = "{";
  for (aktions_liste* lauf = a; lauf != nullptr; lauf = lauf->next) {
    if (lauf != a) s += ", ";
    if (lauf->aktions_typ == aktion_midi_out) {
      s += "MIDIOUT" + bytes(lauf->u.aktion_midi_out.midi_code);
      continue;
    }
    s += name_text(lauf->u.aktion_aufruf.name);
    if (argument_liste* arg = lauf->u.aktion_aufruf.argument_liste) {
      s += '(';
      for (argument_liste* l = arg; l != nullptr; l = l->next) {
        if (l != arg) s += ", ";
        s += argument_text(l->argument);
      }
      s += ')';
    }
  }
  return s + '}';
}

// Positions of a tone system or of a tone-changing retuning.
std::string positionen(ton* t, bool mit_termen) {
  std::string s = "[";
  for (ton* lauf = t; lauf != nullptr; lauf = lauf->next) {
    if (lauf != t) s += ", ";
    s += name_text(lauf->name);
    if (!mit_termen || lauf->name == nullptr) continue;
    if (lauf->ton_typ == ton_absolut) {
      s += " = " + zahl_text(lauf->u.ton_absolut.ton_wert);
      continue;
    }
    if (std::string n = name_text(lauf->u.ton_komplex.bezugston); n != name_text(lauf->name))
      s += " bezug " + n;
    if (lauf->u.ton_komplex.komplex_liste != nullptr)
      s += ' ' + terme(lauf->u.ton_komplex.komplex_liste);
  }
  return s + ']';
}

std::string ausloeser_text(ausloeser* a) {
  if (a == nullptr) return "-";
  switch (a->ausloeser_typ) {
    case ausloeser_harmonie:
    case ausloeser_harmonie_form: {
      const auto& h = a->u.ausloeser_harmonie;
      return std::string(a->ausloeser_typ == ausloeser_harmonie ? "harmonie " : "form ") +
             std::to_string(h.vortaste) + '~' + name_text(h.name) + '~' +
             std::to_string(h.nachtaste);
    }
    case ausloeser_taste:
      return "taste " + name_text(a->u.ausloeser_taste.taste);
    case ausloeser_midi_in:
      return "midiin" + bytes(a->u.ausloeser_midi_in.midi_code);
    case ausloeser_default:
      return "ansonsten";
  }
  return "?";
}

std::string umstimmung_text(umstimmung* u) {
  std::string s = "umstimmung " + name_text(u->name);
  if (parameter_liste* p = u->parameter_liste) {
    s += '(';
    for (parameter_liste* l = p; l != nullptr; l = l->next) {
      if (l != p) s += ", ";
      s += name_text(l->name);
    }
    s += ')';
  }
  s += " = ";
  switch (u->umstimmung_typ) {
    case umstimmung_taste_abs:
      return s + "taste " + argument_text(u->u.umstimmung_taste_abs.argument);
    case umstimmung_taste_rel:
      return s + "taste @" + u->u.umstimmung_taste_rel.rechenzeichen +
             argument_text(u->u.umstimmung_taste_rel.argument);
    case umstimmung_breite_abs:
      return s + "breite " + argument_text(u->u.umstimmung_breite_abs.argument);
    case umstimmung_breite_rel:
      return s + "breite @" + u->u.umstimmung_breite_rel.rechenzeichen +
             argument_text(u->u.umstimmung_breite_rel.argument);
    case umstimmung_toene_veraendert:
      return s + "toene " + positionen(u->u.umstimmung_toene_veraendert.tonliste, true);
    case umstimmung_wiederholung_abs:
      return s + "periode " + terme(u->u.umstimmung_wiederholung_abs.komplex_liste);
    case umstimmung_wiederholung_rel:
      return s + "periode @ " + terme(u->u.umstimmung_wiederholung_rel.komplex_liste);
    case umstimmung_umstimmungsbund:
      return s + "bund " + aktionen(u->u.umstimmung_umstimmungsbund.aktions_liste);
    case umstimmung_umstimmungs_case: {
      s += "case " + argument_text(u->u.umstimmung_umstimmungs_case.argument) + " {";
      case_liste* c = u->u.umstimmung_umstimmungs_case.umstimmungs_case_liste;
      for (case_liste* l = c; l != nullptr; l = l->next) {
        if (l != c) s += "; ";
        s += (l->is_default ? std::string("ansonsten") : std::to_string(l->case_label)) + " -> " +
             aktionen(l->case_aktion);
      }
      return s + '}';
    }
    case umstimmung_midi_out:
      return s + "midiout " + bytes(u->u.umstimmung_midi_out.out_liste);
  }
  return s + '?';
}

}  // namespace

std::string dump_deklarationen() {
  std::string s;
  for (intervall* i = list_of_intervalle; i != nullptr; i = i->next) {
    s += "intervall " + name_text(i->name) + " = ";
    if (i->intervall_typ == intervall_absolut)
      s += zahl_text(i->u.intervall_absolut.intervall_wert);
    else
      s += "komplex " + terme(i->u.intervall_komplex.komplex_liste);
    s += '\n';
  }
  for (ton* t = list_of_toene; t != nullptr; t = t->next) {
    s += "ton " + name_text(t->name) + " = ";
    if (t->ton_typ == ton_absolut) {
      s += zahl_text(t->u.ton_absolut.ton_wert);
    } else {
      s += "komplex " + name_text(t->u.ton_komplex.bezugston);
      if (t->u.ton_komplex.komplex_liste != nullptr) s += ' ' + terme(t->u.ton_komplex.komplex_liste);
    }
    s += '\n';
  }
  for (tonsystem* t = list_of_tonsysteme; t != nullptr; t = t->next) {
    if (t->scala != nullptr) {
      s += "tonsystem " + name_text(t->name) + " = scala <" + t->scala->scl_datei + ">";
      if (t->scala->kbm_datei != nullptr) s += std::string(" kbm <") + t->scala->kbm_datei + ">";
      s += '\n';
      continue;
    }
    s += "tonsystem " + name_text(t->name) + " = " + std::to_string(t->taste) + ' ' +
         positionen(t->toene, false) + ' ' + terme(t->periode) + '\n';
  }
  for (umstimmung* u = list_of_umstimmungen; u != nullptr; u = u->next)
    s += umstimmung_text(u) + '\n';
  for (harmonie* h = list_of_harmonien; h != nullptr; h = h->next) {
    s += "harmonie " + name_text(h->name) + " = {";
    for (harmonie_taste* t = h->tastenliste; t != nullptr; t = t->next) {
      if (t != h->tastenliste) s += ", ";
      if (t->stern == '*') s += '*';
      s += std::to_string(t->taste);
    }
    s += "} ." + std::to_string(h->bezugstaste) + '\n';
  }
  for (logik* l = list_of_logiken; l != nullptr; l = l->next) {
    s += "logik " + name_text(l->name) + ' ' + ausloeser_text(l->ausloeser) + " = " +
         (l->einstimmungs_name != nullptr ? std::string(l->einstimmungs_name) + ' ' : "") + '[';
    for (anweisung* a = l->anweisungsliste; a != nullptr; a = a->next) {
      if (a != l->anweisungsliste) s += "; ";
      s += ausloeser_text(a->ausloeser) + " -> " + aktionen(a->aktion);
    }
    s += "]\n";
  }
  for (instrument* i = list_of_instrumente; i != nullptr; i = i->next)
    s += "instrument " + std::to_string(i->midi_in) + " -> " + std::to_string(i->midi_von) + '-' +
         std::to_string(i->midi_bis) + " [" + std::to_string(i->midi_umleit) + "]\n";
  return s;
}

}  // namespace kvar
