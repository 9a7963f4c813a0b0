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

#include "compiler/compilation.h"
#include "compiler/declarations.h"

namespace kvar {

namespace {

// The %g form drops trailing zeros and switches to an exponent for very large or small values, so
// 2.0 gives "2" and 4/3 gives "1.33333333333". Twelve digits with sign, point and exponent stay
// far below the 64 bytes of the buffer.
std::string number_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

// A null name becomes an empty string here, because building a std::string from a null pointer is
// undefined. Names that may be missing go through this function before they are joined.
std::string name_text(const char* name) { return name != nullptr ? name : ""; }

// A term adds at least its parentheses, so an empty `s` marks the first term and decides whether a
// blank is needed. Factor 2 and then -1 on O give "(2 O) (-1 O)"; a null list gives an empty
// string.
std::string terms_text(IntervalTerm* k) {
  std::string s;
  for (; k != nullptr; k = k->next) {
    if (!s.empty()) s += ' ';
    s += '(' + number_text(k->factor) + ' ' + name_text(k->name) + ')';
  }
  return s;
}

// The kind selects which union member may be read. A number prints as it is, while the second
// parameter Y of a retuning prints as "Y#1", which lets a test see both the written name and the
// position it was resolved to.
std::string argument_text(const ArgumentDecl& a) {
  if (a.kind == argument_number) return std::to_string(a.u.number.value);
  return name_text(a.u.parameter.parameter_name) + '#' +
         std::to_string(a.u.parameter.parameter_index);
}

// The text already holds "(" when the loop starts, so the separator is decided by comparing with
// the list head instead of testing for an empty string. A null list gives "()".
std::string bytes(MidiByteList* m) {
  std::string s = "(";
  for (MidiByteList* walk = m; walk != nullptr; walk = walk->next) {
    if (walk != m) s += ", ";
    s += std::to_string(walk->midi_bytes);
  }
  return s + ')';
}

std::string actions(ActionList* a) {
  std::string s = "{";
  for (ActionList* walk = a; walk != nullptr; walk = walk->next) {
    if (walk != a) s += ", ";
    // A MIDI output has no name or argument list. The `continue` keeps the call member of the
    // union from being read for it.
    if (walk->kind == action_decl_midi_out) {
      s += "MIDIOUT" + bytes(walk->u.action_decl_midi_out.midi_bytes);
      continue;
    }
    s += name_text(walk->u.action_decl_call.name);
    // Parentheses appear only when there are arguments, so a plain call prints "A" and a call with
    // one argument prints "B(3)".
    if (ArgumentList* arg = walk->u.action_decl_call.arguments) {
      s += '(';
      for (ArgumentList* l = arg; l != nullptr; l = l->next) {
        if (l != arg) s += ", ";
        s += argument_text(l->argument);
      }
      s += ')';
    }
  }
  return s + '}';
}

// Positions of a tone system or of a tone-changing retuning.
std::string positions_text(ToneDecl* t, bool with_terms) {
  std::string s = "[";
  for (ToneDecl* walk = t; walk != nullptr; walk = walk->next) {
    if (walk != t) s += ", ";
    s += name_text(walk->name);
    // For an empty position the separator alone has been written, which gives "[A, , E]". Tone
    // systems pass false and stop after the name, since the frequencies of their tones stand on
    // the "ton" lines.
    if (!with_terms || walk->name == nullptr) continue;
    if (walk->kind == tone_decl_absolute) {
      s += " = " + number_text(walk->u.tone_decl_absolute.frequency);
      continue;
    }
    // The reference tone is shown only where it differs from the name of the position. A position
    // written "e + Quinte" refers to E itself and prints as "E (1 QUINTE)".
    if (std::string n = name_text(walk->u.tone_decl_relative.reference_tone);
        n != name_text(walk->name))
      s += " bezug " + n;
    if (walk->u.tone_decl_relative.terms != nullptr)
      s += ' ' + terms_text(walk->u.tone_decl_relative.terms);
  }
  return s + ']';
}

std::string trigger_text(TriggerDecl* a) {
  if (a == nullptr) return "-";
  switch (a->kind) {
    case trigger_harmony:
    case trigger_harmony_form: {
      // Both harmony kinds keep their data in the same union member and differ only in the leading
      // word.
      const auto& h = a->u.trigger_harmony;
      return std::string(a->kind == trigger_harmony ? "harmonie " : "form ") +
             std::to_string(h.key_before) + '~' + name_text(h.name) + '~' +
             std::to_string(h.key_after);
    }
    case trigger_key:
      return "taste " + name_text(a->u.trigger_key.key);
    case trigger_midi_in:
      return "midiin" + bytes(a->u.trigger_midi_in.midi_bytes);
    case trigger_default:
      return "ansonsten";
  }
  return "?";
}

// The head with name and parameters is built once, then each case returns its own tail. A new kind
// needs its own case here, otherwise it falls through to the "?" at the end.
std::string retuning_text(RetuningDecl* u) {
  std::string s = "umstimmung " + name_text(u->name);
  if (ParameterList* p = u->parameters) {
    s += '(';
    for (ParameterList* l = p; l != nullptr; l = l->next) {
      if (l != p) s += ", ";
      s += name_text(l->name);
    }
    s += ')';
  }
  s += " = ";
  switch (u->kind) {
    case retuning_anchor_absolute:
      return s + "taste " + argument_text(u->u.retuning_anchor_absolute.argument);
    case retuning_anchor_relative:
      // `s` stands first in the chain, so each + joins onto a std::string and none does arithmetic
      // on the pointer of a literal.
      return s + "taste @" + u->u.retuning_anchor_relative.operation +
             argument_text(u->u.retuning_anchor_relative.argument);
    case retuning_width_absolute:
      return s + "breite " + argument_text(u->u.retuning_width_absolute.argument);
    case retuning_width_relative:
      return s + "breite @" + u->u.retuning_width_relative.operation +
             argument_text(u->u.retuning_width_relative.argument);
    case retuning_tones_changed:
      return s + "toene " + positions_text(u->u.retuning_tones_changed.tones, true);
    case retuning_period_absolute:
      return s + "periode " + terms_text(u->u.retuning_period_absolute.terms);
    case retuning_period_relative:
      return s + "periode @ " + terms_text(u->u.retuning_period_relative.terms);
    case retuning_bundle:
      return s + "bund " + actions(u->u.retuning_bundle.actions);
    case retuning_case: {
      s += "case " + argument_text(u->u.retuning_case.argument) + " {";
      CaseList* c = u->u.retuning_case.branches;
      for (CaseList* l = c; l != nullptr; l = l->next) {
        if (l != c) s += "; ";
        // `case_label` is printed only for ordinary branches; the default branch shows its keyword
        // instead.
        s += (l->is_default ? std::string("ansonsten") : std::to_string(l->case_label)) + " -> " +
             actions(l->actions);
      }
      return s + '}';
    }
    case retuning_midi_out:
      return s + "midiout " + bytes(u->u.retuning_midi_out.bytes);
  }
  return s + '?';
}

}  // namespace

std::string dump_declarations(const Compilation& c) {
  std::string s;
  for (IntervalDecl* i = c.interval_decls; i != nullptr; i = i->next) {
    s += "intervall " + name_text(i->name) + " = ";
    // The "komplex" form is for records not yet rewritten by evaluate_intervals; after that step
    // the ratio is printed. Tones below follow the same pattern.
    if (i->kind == interval_absolute)
      s += number_text(i->u.interval_absolute.ratio);
    else
      s += "komplex " + terms_text(i->u.interval_terms.terms);
    s += '\n';
  }
  for (ToneDecl* t = c.tone_decls; t != nullptr; t = t->next) {
    s += "ton " + name_text(t->name) + " = ";
    if (t->kind == tone_decl_absolute) {
      s += number_text(t->u.tone_decl_absolute.frequency);
    } else {
      s += "komplex " + name_text(t->u.tone_decl_relative.reference_tone);
      if (t->u.tone_decl_relative.terms != nullptr)
        s += ' ' + terms_text(t->u.tone_decl_relative.terms);
    }
    s += '\n';
  }
  for (ToneSystemDecl* t = c.tone_system_decls; t != nullptr; t = t->next) {
    // A tone system read from a file prints its file names and skips the key, positions and period
    // of the written form.
    if (t->scala != nullptr) {
      s += "tonsystem " + name_text(t->name) + (t->scala->anamark ? " = tun <" : " = scala <") +
           t->scala->scl_file + ">";
      if (t->scala->kbm_file != nullptr) s += std::string(" kbm <") + t->scala->kbm_file + ">";
      s += '\n';
      continue;
    }
    s += "tonsystem " + name_text(t->name) + " = " + std::to_string(t->key) + ' ' +
         positions_text(t->tones, false) + ' ' + terms_text(t->period) + '\n';
  }
  for (RetuningDecl* u = c.retuning_decls; u != nullptr; u = u->next) s += retuning_text(u) + '\n';
  for (HarmonyDecl* h = c.harmony_decls; h != nullptr; h = h->next) {
    s += "harmonie " + name_text(h->name) + " = {";
    for (HarmonyKey* t = h->keys; t != nullptr; t = t->next) {
      if (t != h->keys) s += ", ";
      if (t->star == '*') s += '*';
      s += std::to_string(t->key);
    }
    s += "} ." + std::to_string(h->reference_key) + '\n';
  }
  for (LogicDecl* l = c.logic_decls; l != nullptr; l = l->next) {
    // The initial tuning brings its own trailing blank, so a logic without one prints "= [" with
    // no gap.
    s += "logik " + name_text(l->name) + ' ' + trigger_text(l->trigger) + " = " +
         (l->initial_tuning != nullptr ? std::string(l->initial_tuning) + ' ' : "") + '[';
    for (RuleDecl* a = l->rules; a != nullptr; a = a->next) {
      if (a != l->rules) s += "; ";
      s += trigger_text(a->trigger) + " -> " + actions(a->action);
    }
    s += "]\n";
  }
  for (InstrumentDecl* i = c.instrument_decls; i != nullptr; i = i->next)
    s += "instrument " + std::to_string(i->midi_in) + " -> " + std::to_string(i->midi_from) + '-' +
         std::to_string(i->midi_to) + " [" + std::to_string(i->midi_redirect) + "]\n";
  return s;
}

}  // namespace kvar
