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

// The match is by address, not by content: a separate array that happens to hold the same numbers
// as a cache entry still comes out as "unbound". For a cache entry the first element stands for
// the whole array.
std::string wert_text(const int16_t* w) {
  if (w == runtime_distance) return "ABSTAND";
  if (w == runtime_center) return "ZENTRUM";
  for (ConstantValues* c = constant_cache; c != nullptr; c = c->next)
    if (c->values == w) return "const " + std::to_string(w[0]);
  return "unbound";
}

// Each code brings its own leading space, so callers append the result straight after their
// keyword, and an empty list adds nothing.
std::string midi_text(const midiliste* m) {
  std::string s;
  for (; m != nullptr; m = m->next) s += " " + std::to_string(m->midi_code);
  return s;
}

// A count of 2 puts the index under needs and 0 puts it under free; 1 is the ordinary case and is
// left out. Counts of 2, 1, 0, 0 followed by ones give "needs=0 free=2,3". Any other count shows
// up in the free list with a question mark before its index.
std::string pattern_text(const Pattern* p) {
  if (p == nullptr) return "none";
  std::string noetig, frei;
  for (int i = 0; i < kMaxWidth; ++i) {
    if (p->count[i] == 2) noetig += (noetig.empty() ? "" : ",") + std::to_string(i);
    else if (p->count[i] == 0) frei += (frei.empty() ? "" : ",") + std::to_string(i);
    else if (p->count[i] != 1) frei += "?" + std::to_string(i);
  }
  return "needs=" + noetig + " free=" + frei;
}

// The distance from the array's start is the index, so slot must point into
// local_harmony_triggers. The number is the one in the "local triggers #" headings of
// dump_retuning_tables, which ties a logic action to its block there. Without the array the result
// is -1.
int lokal_nummer(HarmonyTrigger** slot) {
  return local_harmony_triggers ? static_cast<int>(slot - local_harmony_triggers) : -1;
}

// Declared ahead because aktion and aktionen call each other for nested actions.
void aktionen(std::string& out, const Action* a, const std::string& einzug);

// Every case ends its own line and returns, so that only a kind without a case reaches the line
// after the switch. The kind also decides which member of the union u may be read.
void aktion(std::string& out, const Action* a, const std::string& einzug) {
  out += einzug + (a->name ? a->name : "(none)") + " ";
  switch (a->kind) {
    case action_logic:
      out += "logic #" + std::to_string(lokal_nummer(a->u.action_logic.local_harmony)) + "\n";
      if (a->u.action_logic.initial_tuning) {
        out += einzug + "  initial:\n";
        aktionen(out, a->u.action_logic.initial_tuning, einzug + "    ");
      }
      return;
    case action_tone_system:
      out += "tone system " + tone_system_text(*a->u.action_tone_system.tone_system) + "\n";
      return;
    case action_anchor_absolute:
      out += "anchor = " + wert_text(a->u.action_anchor_absolute.value) + "\n";
      return;
    case action_anchor_relative:
      // Starting from a std::string makes each + append text; adding op to a bare literal would
      // not.
      out += std::string("anchor ") + a->u.action_anchor_relative.op + " " +
             wert_text(a->u.action_anchor_relative.value) + "\n";
      return;
    case action_width_absolute:
      out += "width = " + wert_text(a->u.action_width_absolute.value) + "\n";
      return;
    case action_width_relative:
      out += std::string("width ") + a->u.action_width_relative.op + " " +
             wert_text(a->u.action_width_relative.value) + "\n";
      return;
    case action_period_absolute:
      out += "period = " + semitones_text(a->u.action_period_absolute.interval) + "\n";
      return;
    case action_period_relative:
      // The plus is fixed text and the sign comes from the value, so a fall of one semitone reads
      // "period + -1".
      out += "period + " + semitones_text(a->u.action_period_relative.interval) + "\n";
      return;
    case action_tones_changed:
      out += "tones";
      // List order is the order of the tones. semitones_text writes zero as "-", so an absolute 0
      // looks like a silent tone and a relative 0 reads "@+-".
      for (const ToneSetting* e = a->u.action_tones_changed.tones; e; e = e->next) {
        switch (e->kind) {
          case tone_silent: out += " -"; break;
          case tone_kept: out += " @"; break;
          case tone_absolute: out += " " + semitones_text(e->u.tone_absolute.value); break;
          case tone_relative: out += " @+" + semitones_text(e->u.tone_relative.value); break;
        }
      }
      out += "\n";
      return;
    case action_bundle:
      out += "bundle\n";
      return;
    case action_case:
      out += "case " + wert_text(a->u.action_case.value) + "\n";
      for (const CaseBranch* c = a->u.action_case.branches; c; c = c->next) {
        out += einzug + "  " + (c->is_default ? std::string("default") : std::to_string(c->label)) + " ->\n";
        aktionen(out, c->actions, einzug + "    ");
      }
      return;
    case action_midi_out:
      out += "midi out" + midi_text(a->u.action_midi_out.bytes) + "\n";
      return;
  }
  // A kind not handled above still leaves a visible line with its number.
  out += "kind " + std::to_string(int(a->kind)) + "\n";
}

// A null list prints nothing, so callers need no check of their own.
void aktionen(std::string& out, const Action* a, const std::string& einzug) {
  for (; a != nullptr; a = a->next) aktion(out, a, einzug);
}

std::string vor_nach(int v, int n) { return " pre=" + std::to_string(v) + " post=" + std::to_string(n); }

void harmonie_zeile(std::string& out, const HarmonyTrigger* e) {
  out += std::string("  ") + (e->name ? e->name : "(none)") + " ";
  // Form 2 has neither its pattern nor its positions printed. Form 1 and the remaining values
  // differ only in the leading word.
  if (e->form == 2)
    out += "default";
  else
    out += std::string(e->form == 1 ? "form " : "harmony ") + pattern_text(e->pattern) +
           vor_nach(e->lowest_position, e->highest_position);
  out += "\n";
  aktionen(out, e->action, "    ");
}

void keyboard_zeile(std::string& out, const KeyTrigger* e) {
  out += std::string("  ") + (e->name ? e->name : "(none)") + " key " + e->key + "\n";
  aktionen(out, e->action, "    ");
}

void midi_zeile(std::string& out, const MidiTrigger* e) {
  out += std::string("  ") + (e->name ? e->name : "(none)") + " midi";
  // The bytes end at -1, which must be present; int16_t leaves room for it beside every value from
  // 0 to 255.
  for (const int16_t* b = e->first_byte; *b != -1; ++b) out += " " + std::to_string(*b);
  out += "\n";
  aktionen(out, e->action, "    ");
}

// Walks the global part of a list (up to the slot where local triggers hang).
template <class T, class F>
void global_teil(std::string& out, T* const* kopf, T** ende, F zeile) {
  // The end is the address of a next pointer, not an entry. For A, B, L with the end at B's next,
  // A and B are printed and L, hanging in that slot, is not.
  for (T* const* slot = kopf; *slot != nullptr && slot != ende; slot = &(*slot)->next) zeile(out, *slot);
}

template <class T>
bool gleich(T* a, T** a_ende, T* b, T** b_ende) {
  T** sa = &a;
  T** sb = &b;
  for (;;) {
    bool ea = *sa == nullptr || sa == a_ende;
    bool eb = *sb == nullptr || sb == b_ende;
    // Both lists must end in the same round; three entries against two differ in the third.
    if (ea || eb) return ea && eb;
    // Matching entries must be separate objects that share one action object; an entry common to
    // both lists counts as a difference. Keys, patterns and bytes are not compared.
    if ((*sa)->action != (*sb)->action || *sa == *sb) return false;
    sa = &(*sa)->next;
    sb = &(*sb)->next;
  }
}

}  // namespace

std::string semitones_text(int32_t v) {
  if (v == 0) return "-";
  // Whole semitones print without decimals, negative ones too: -3 * kUnitsPerSemitone gives "-3".
  // One and a half semitones give "1.500000".
  if (v % kUnitsPerSemitone == 0) return std::to_string(v / kUnitsPerSemitone);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", double(v) / kUnitsPerSemitone);
  return buf;
}

std::string tone_system_text(const ToneSystem& t) {
  // A zero period is written as "0" here, not as the "-" semitones_text would return.
  std::string s = "anker=" + std::to_string(t.anchor) + " breite=" + std::to_string(t.width) +
                  " periode=" + (t.period == 0 ? std::string("0") : semitones_text(t.period)) + " ton=";
  // The second bound keeps the reads within kMaxWidth tones even if the stored width is larger.
  // Three tones of 0, 2 and 4 semitones give "ton=- 2 4".
  for (int i = 0; i < t.width && i < kMaxWidth; ++i) s += (i ? " " : "") + semitones_text(t.tone[i]);
  return s;
}

std::string dump_retuning_tables() {
  std::string out;
  out += "harmony triggers:\n";
  global_teil(out, &harmony_triggers[0], global_harmony_end[0], harmonie_zeile);
  out += "key triggers:\n";
  global_teil(out, &key_triggers[0], global_key_end[0], keyboard_zeile);
  out += "midi triggers:\n";
  global_teil(out, &midi_triggers[0], global_midi_end[0], midi_zeile);
  // Only instrument 0 is listed in full. The others are compared with it and get one line at most,
  // numbered from 1.
  for (int i = 1; i < kInstrumentCount; ++i) {
    if (!gleich(harmony_triggers[0], global_harmony_end[0], harmony_triggers[i], global_harmony_end[i]) ||
        !gleich(key_triggers[0], global_key_end[0], key_triggers[i], global_key_end[i]) ||
        !gleich(midi_triggers[0], global_midi_end[0], midi_triggers[i], global_midi_end[i]))
      out += "instrument #" + std::to_string(i + 1) + " differs\n";
  }
  int k = 0;
  // Entry k of the three local arrays belongs to the k-th logik, so k must advance with l, also
  // when an entry without triggers is skipped.
  for (logik* l = list_of_logiken; l != nullptr && local_harmony_triggers; l = l->next, ++k) {
    if (!local_harmony_triggers[k] && !local_key_triggers[k] && !local_midi_triggers[k]) continue;
    out += "local triggers #" + std::to_string(k) + " " + (l->name ? l->name : "") + ":\n";
    // Local lists run to their null end and need no end slot.
    for (HarmonyTrigger* e = local_harmony_triggers[k]; e; e = e->next) harmonie_zeile(out, e);
    for (KeyTrigger* e = local_key_triggers[k]; e; e = e->next) keyboard_zeile(out, e);
    for (MidiTrigger* e = local_midi_triggers[k]; e; e = e->next) midi_zeile(out, e);
  }
  // These are the first elements, the same numbers wert_text puts after "const".
  out += "constants:";
  for (ConstantValues* c = constant_cache; c != nullptr; c = c->next)
    out += " " + std::to_string(c->values[0]);
  out += "\nrouting:";
  for (int i = 0; i < kInstrumentCount; ++i) {
    const int16_t* z = channel_routing[i];
    // An entry of 0, 0, -1, -1 is left out. For i = 1, the values 0, 5, 2, -1 give "2:0-5>3":
    // instrument and z[2] are shown counted from 1, the rest as stored.
    if (z[0] == 0 && z[1] == 0 && z[2] == -1 && z[3] == -1) continue;
    out += " " + std::to_string(i + 1) + ":" + std::to_string(z[0]) + "-" + std::to_string(z[1]);
    if (z[2] != -1) out += ">" + std::to_string(z[2] + 1);
    if (z[3] != -1) out += "?" + std::to_string(z[3]);
  }
  out += "\n";
  return out;
}

}  // namespace kvar
