// Canonical dump of the run-time tables.
//
// One line per trigger and per action, nested actions (initial tunings, case
// branches) indented below their action. A value array is shown by what it is
// bound to: "const N" for an entry of the constant cache, ABSTAND or ZENTRUM
// for the run-time parameters, "unbound" for anything else. The constant
// cache is listed at the end, so a shared constant shows as one entry.
#include "engine/tables_dump.h"

#include <cstdio>

#include "compiler/declarations.h"

namespace kvar {

namespace {

std::string wert_text(const int16_t* w) {
  if (w == laufzeit_abstand) return "ABSTAND";
  if (w == laufzeit_zentrum) return "ZENTRUM";
  for (struct cache_konstanten* c = cache_konstanten; c != nullptr; c = c->next)
    if (c->konstante == w) return "const " + std::to_string(w[0]);
  return "unbound";
}

std::string midi_text(const midiliste* m) {
  std::string s;
  for (; m != nullptr; m = m->next) s += " " + std::to_string(m->midi_code);
  return s;
}

std::string pattern_text(const PTRN* p) {
  if (p == nullptr) return "none";
  std::string noetig, frei;
  for (int i = 0; i < MAX_BREITE; ++i) {
    if (p->tonigkeit[i] == 2) noetig += (noetig.empty() ? "" : ",") + std::to_string(i);
    else if (p->tonigkeit[i] == 0) frei += (frei.empty() ? "" : ",") + std::to_string(i);
    else if (p->tonigkeit[i] != 1) frei += "?" + std::to_string(i);
  }
  return "needs=" + noetig + " free=" + frei;
}

int lokal_nummer(harmonie_ereignis** slot) {
  return first_lokal_harmonie ? static_cast<int>(slot - first_lokal_harmonie) : -1;
}

void aktionen(std::string& out, const do_aktion* a, const std::string& einzug);

void aktion(std::string& out, const do_aktion* a, const std::string& einzug) {
  out += einzug + (a->name ? a->name : "(none)") + " ";
  switch (a->aufruf_typ) {
    case aufruf_logik:
      out += "logic #" + std::to_string(lokal_nummer(a->u.aufruf_logik.lokal_harmonie)) + "\n";
      if (a->u.aufruf_logik.einstimmung) {
        out += einzug + "  initial:\n";
        aktionen(out, a->u.aufruf_logik.einstimmung, einzug + "    ");
      }
      return;
    case aufruf_tonsystem:
      out += "tone system " + tsys_text(*a->u.aufruf_tonsystem.tonsystem) + "\n";
      return;
    case aufruf_umst_taste_abs:
      out += "anchor = " + wert_text(a->u.aufruf_umst_taste_abs.wert) + "\n";
      return;
    case aufruf_umst_taste_rel:
      out += std::string("anchor ") + a->u.aufruf_umst_taste_rel.rechenzeichen + " " +
             wert_text(a->u.aufruf_umst_taste_rel.wert) + "\n";
      return;
    case aufruf_umst_breite_abs:
      out += "width = " + wert_text(a->u.aufruf_umst_breite_abs.wert) + "\n";
      return;
    case aufruf_umst_breite_rel:
      out += std::string("width ") + a->u.aufruf_umst_breite_rel.rechenzeichen + " " +
             wert_text(a->u.aufruf_umst_breite_rel.wert) + "\n";
      return;
    case aufruf_umst_wiederholung_abs:
      out += "period = " + halbtoene_text(a->u.aufruf_umst_wiederholung_abs.faktor) + "\n";
      return;
    case aufruf_umst_wiederholung_rel:
      out += "period + " + halbtoene_text(a->u.aufruf_umst_wiederholung_rel.faktor) + "\n";
      return;
    case aufruf_umst_toene_veraendert:
      out += "tones";
      for (const ton_einstell* e = a->u.aufruf_umst_toene_veraendert.tonliste; e; e = e->next) {
        switch (e->ton_einstell_typ) {
          case einstell_stumm: out += " -"; break;
          case einstell_gleich: out += " @"; break;
          case einstell_absolut: out += " " + halbtoene_text(e->u.einstell_absolut.wert); break;
          case einstell_relativ: out += " @+" + halbtoene_text(e->u.einstell_relativ.wert); break;
        }
      }
      out += "\n";
      return;
    case aufruf_umst_umst_bund:
      out += "bundle\n";
      return;
    case aufruf_umst_umst_case:
      out += "case " + wert_text(a->u.aufruf_umst_umst_case.wert) + "\n";
      for (const case_element* c = a->u.aufruf_umst_umst_case.umst_case; c; c = c->next) {
        out += einzug + "  " + (c->is_default ? std::string("default") : std::to_string(c->case_wert)) + " ->\n";
        aktionen(out, c->case_aktion, einzug + "    ");
      }
      return;
    case aufruf_midi_out:
      out += "midi out" + midi_text(a->u.aufruf_midi_out.out_liste) + "\n";
      return;
  }
  out += "kind " + std::to_string(int(a->aufruf_typ)) + "\n";
}

void aktionen(std::string& out, const do_aktion* a, const std::string& einzug) {
  for (; a != nullptr; a = a->next) aktion(out, a, einzug);
}

std::string vor_nach(int v, int n) { return " pre=" + std::to_string(v) + " post=" + std::to_string(n); }

void harmonie_zeile(std::string& out, const harmonie_ereignis* e) {
  out += std::string("  ") + (e->name ? e->name : "(none)") + " ";
  if (e->ist_harmonieform == 2)
    out += "default";
  else
    out += std::string(e->ist_harmonieform == 1 ? "form " : "harmony ") + pattern_text(e->pattern) +
           vor_nach(e->vortaste, e->nachtaste);
  out += "\n";
  aktionen(out, e->aktion, "    ");
}

void keyboard_zeile(std::string& out, const keyboard_ereignis* e) {
  out += std::string("  ") + (e->name ? e->name : "(none)") + " key " + e->taste + "\n";
  aktionen(out, e->aktion, "    ");
}

void midi_zeile(std::string& out, const midi_ereignis* e) {
  out += std::string("  ") + (e->name ? e->name : "(none)") + " midi";
  for (const int16_t* b = e->first_pos; *b != -1; ++b) out += " " + std::to_string(*b);
  out += "\n";
  aktionen(out, e->aktion, "    ");
}

// Walks the global part of a list (up to the slot where local triggers hang).
template <class T, class F>
void global_teil(std::string& out, T* const* kopf, T** ende, F zeile) {
  for (T* const* slot = kopf; *slot != nullptr && slot != ende; slot = &(*slot)->next) zeile(out, *slot);
}

template <class T>
bool gleich(T* a, T** a_ende, T* b, T** b_ende) {
  T** sa = &a;
  T** sb = &b;
  for (;;) {
    bool ea = *sa == nullptr || sa == a_ende;
    bool eb = *sb == nullptr || sb == b_ende;
    if (ea || eb) return ea && eb;
    if ((*sa)->aktion != (*sb)->aktion || *sa == *sb) return false;
    sa = &(*sa)->next;
    sb = &(*sb)->next;
  }
}

}  // namespace

std::string halbtoene_text(int32_t v) {
  if (v == 0) return "-";
  if (v % EINHEITEN_PRO_HALBTON == 0) return std::to_string(v / EINHEITEN_PRO_HALBTON);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", double(v) / EINHEITEN_PRO_HALBTON);
  return buf;
}

std::string tsys_text(const TSYS& t) {
  std::string s = "anker=" + std::to_string(t.anker) + " breite=" + std::to_string(t.breite) +
                  " periode=" + (t.periode == 0 ? std::string("0") : halbtoene_text(t.periode)) + " ton=";
  for (int i = 0; i < t.breite && i < MAX_BREITE; ++i) s += (i ? " " : "") + halbtoene_text(t.ton[i]);
  return s;
}

std::string dump_laufzeit_tabellen() {
  std::string out;
  out += "harmony triggers:\n";
  global_teil(out, &first_harmonie[0], last_global_harmonie[0], harmonie_zeile);
  out += "key triggers:\n";
  global_teil(out, &first_keyboard[0], last_global_keyboard[0], keyboard_zeile);
  out += "midi triggers:\n";
  global_teil(out, &first_midi[0], last_global_midi[0], midi_zeile);
  for (int i = 1; i < ANZAHL_INSTRUMENTE; ++i) {
    if (!gleich(first_harmonie[0], last_global_harmonie[0], first_harmonie[i], last_global_harmonie[i]) ||
        !gleich(first_keyboard[0], last_global_keyboard[0], first_keyboard[i], last_global_keyboard[i]) ||
        !gleich(first_midi[0], last_global_midi[0], first_midi[i], last_global_midi[i]))
      out += "instrument #" + std::to_string(i + 1) + " differs\n";
  }
  int k = 0;
  for (logik* l = list_of_logiken; l != nullptr && first_lokal_harmonie; l = l->next, ++k) {
    if (!first_lokal_harmonie[k] && !first_lokal_keyboard[k] && !first_lokal_midi[k]) continue;
    out += "local triggers #" + std::to_string(k) + " " + (l->name ? l->name : "") + ":\n";
    for (harmonie_ereignis* e = first_lokal_harmonie[k]; e; e = e->next) harmonie_zeile(out, e);
    for (keyboard_ereignis* e = first_lokal_keyboard[k]; e; e = e->next) keyboard_zeile(out, e);
    for (midi_ereignis* e = first_lokal_midi[k]; e; e = e->next) midi_zeile(out, e);
  }
  out += "constants:";
  for (struct cache_konstanten* c = cache_konstanten; c != nullptr; c = c->next)
    out += " " + std::to_string(c->konstante[0]);
  out += "\nrouting:";
  for (int i = 0; i < ANZAHL_INSTRUMENTE; ++i) {
    const int16_t* z = ausgabe_instrument[i];
    if (z[0] == 0 && z[1] == 0 && z[2] == -1 && z[3] == -1) continue;
    out += " " + std::to_string(i + 1) + ":" + std::to_string(z[0]) + "-" + std::to_string(z[1]);
    if (z[2] != -1) out += ">" + std::to_string(z[2] + 1);
    if (z[3] != -1) out += "?" + std::to_string(z[3]);
  }
  out += "\n";
  return out;
}

}  // namespace kvar
