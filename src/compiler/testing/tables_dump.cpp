// Canonical dump of the retuning tables.
//
// One line per trigger and per action, nested actions (initial tunings, case
// branches) indented below their action. A value is shown by what it is
// bound to: "const N" for an entry of the constant cache, ABSTAND or ZENTRUM
// for the run-time parameters, "unbound" for anything else. The constant
// cache is listed at the end, so a shared constant shows as one entry.
#include "compiler/testing/tables_dump.h"

#include <cstdio>

#include "compiler/compilation.h"
#include "compiler/declarations.h"

namespace kvar {

namespace {

// Holds references into the caller's tables and one growing string. The void methods append to
// out_, while the *_text helpers return pieces for them to append. Nothing clears out_, so text()
// is meant to be called once per object; a second call would return the first dump followed by
// another.
class Dump {
 public:
  Dump(const RetuningTables& tables, const LogicDecl* logics) : tables_(tables), logics_(logics) {}

  std::string text();

 private:
  const RetuningTables& tables_;
  const LogicDecl* logics_;  // the compiled program's logics, for their names
  std::string out_;

  // The two run-time sources are settled first, without looking at v.values. For the rest,
  // v.values[0] is read after a cache entry has matched, so a reference that matches none prints
  // "unbound" and its values are not touched.
  std::string value_text(const ValueRef& v) const {
    if (v.source == ValueRef::distance) return "ABSTAND";
    if (v.source == ValueRef::center) return "ZENTRUM";
    for (const ConstantValues* c = tables_.constants; c != nullptr; c = c->next)
      if (c->values == v.values) return "const " + std::to_string(v.values[0]);
    return "unbound";
  }

  // Each number brings its own leading space, so the caller adds no separator and an empty list
  // leaves nothing behind "midi out".
  static std::string midi_text(const MidiByteList* m) {
    std::string s;
    for (; m != nullptr; m = m->next) s += " " + std::to_string(m->midi_bytes);
    return s;
  }

  // Sorts the positions by their count: 2 goes to needs, 0 to free, and 1 is left out of both.
  // With counts 2, 1, 0, 2 at positions 0 to 3 and 1 everywhere else, the text is "needs=0,3
  // free=2". Any other count shows up as "?" and the position in the free list.
  static std::string pattern_text(const Pattern* p) {
    if (p == nullptr) return "none";
    std::string needed, free;
    for (int i = 0; i < kMaxWidth; ++i) {
      if (p->count[i] == 2)
        needed += (needed.empty() ? "" : ",") + std::to_string(i);
      else if (p->count[i] == 0)
        free += (free.empty() ? "" : ",") + std::to_string(i);
      else if (p->count[i] != 1)
        free += "?" + std::to_string(i);
    }
    return "needs=" + needed + " free=" + free;
  }

  // Writes the line of one action and, through actions(), those nested in it, four columns deeper;
  // the two methods call each other until the lists end. Every case returns, so the line after the
  // switch is reached just by a kind that has no case here.
  void action(const Action* a, const std::string& indent) {
    out_ += indent + (a->name ? a->name : "(none)") + " ";
    switch (a->kind) {
      case action_logic:
        out_ += "logic #" + std::to_string(a->u.action_logic.logic) + "\n";
        if (a->u.action_logic.initial_tuning) {
          out_ += indent + "  initial:\n";
          actions(a->u.action_logic.initial_tuning, indent + "    ");
        }
        return;
      case action_tone_system:
        out_ += "tone system " + tone_system_text(*a->u.action_tone_system.tone_system) + "\n";
        return;
      case action_anchor_absolute:
        out_ += "anchor = " + value_text(a->u.action_anchor_absolute.value) + "\n";
        return;
      case action_anchor_relative:
        out_ += std::string("anchor ") + a->u.action_anchor_relative.op + " " +
                value_text(a->u.action_anchor_relative.value) + "\n";
        return;
      case action_width_absolute:
        out_ += "width = " + value_text(a->u.action_width_absolute.value) + "\n";
        return;
      case action_width_relative:
        out_ += std::string("width ") + a->u.action_width_relative.op + " " +
                value_text(a->u.action_width_relative.value) + "\n";
        return;
      case action_period_absolute:
        out_ += "period = " + semitones_text(a->u.action_period_absolute.interval) + "\n";
        return;
      case action_period_relative:
        // The plus sign is fixed text and the interval brings its own sign: one semitone down
        // reads "period + -1".
        out_ += "period + " + semitones_text(a->u.action_period_relative.interval) + "\n";
        return;
      case action_tones_changed:
        out_ += "tones";
        for (const ToneSetting* e = a->u.action_tones_changed.tones; e; e = e->next) {
          switch (e->kind) {
            case tone_silent:
              out_ += " -";
              break;
            case tone_kept:
              out_ += " @";
              break;
            case tone_absolute:
              out_ += " " + semitones_text(e->u.tone_absolute.value);
              break;
            case tone_relative:
              out_ += " @+" + semitones_text(e->u.tone_relative.value);
              break;
          }
        }
        out_ += "\n";
        return;
      case action_case:
        out_ += "case " + value_text(a->u.action_case.value) + "\n";
        // Branches appear in list order. The label of a default branch is not read.
        for (const CaseBranch* c = a->u.action_case.branches; c; c = c->next) {
          out_ += indent + "  " +
                  (c->is_default ? std::string("default") : std::to_string(c->label)) + " ->\n";
          actions(c->actions, indent + "    ");
        }
        return;
      case action_midi_out:
        out_ += "midi out" + midi_text(a->u.action_midi_out.bytes) + "\n";
        return;
    }
    // A kind without a case still leaves a line with its number, so a newly added kind is visible
    // in the dump.
    out_ += "kind " + std::to_string(int(a->kind)) + "\n";
  }

  void actions(const Action* a, const std::string& indent) {
    for (; a != nullptr; a = a->next) action(a, indent);
  }

  static std::string pre_post(int pre, int post) {
    return " pre=" + std::to_string(pre) + " post=" + std::to_string(post);
  }

  void trigger(const HarmonyTrigger* e) {
    out_ += std::string("  ") + (e->name ? e->name : "(none)") + " ";
    // Form 2 prints neither pattern nor positions; any form other than 1 and 2 is shown as
    // "harmony".
    if (e->form == 2)
      out_ += "default";
    else
      out_ += std::string(e->form == 1 ? "form " : "harmony ") + pattern_text(e->pattern) +
              pre_post(e->lowest_position, e->highest_position);
    out_ += "\n";
    actions(e->action, "    ");
  }

  void trigger(const KeyTrigger* e) {
    out_ += std::string("  ") + (e->name ? e->name : "(none)") + " key " + e->key + "\n";
    actions(e->action, "    ");
  }

  void trigger(const MidiTrigger* e) {
    out_ += std::string("  ") + (e->name ? e->name : "(none)") + " midi";
    // The byte list carries no length and must end in -1. The elements are 16 bits wide, so the
    // end mark stays distinct from a byte value of 255.
    for (const int16_t* b = e->first_byte; *b != -1; ++b) out_ += " " + std::to_string(*b);
    out_ += "\n";
    actions(e->action, "    ");
  }

  template <class T>
  void triggers(const T* e) {
    // The element type selects the trigger() overload, so one loop serves all three kinds of list.
    for (; e != nullptr; e = e->next) trigger(e);
  }

  // Whether two instruments' lists have the same actions, entry by entry:
  // the generator gives them one list.
  template <class T>
  static bool alike(const T* a, const T* b) {
    // Compares the action pointers, not what they point to: an equal but separate copy counts as
    // different. Names, keys and patterns are not compared.
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next)
      if (a->action != b->action) return false;
    // Both lists must end together; one that is merely the beginning of the other is not alike.
    return a == nullptr && b == nullptr;
  }
};

std::string Dump::text() {
  out_ += "harmony triggers:\n";
  triggers(tables_.harmony_triggers[0]);
  out_ += "key triggers:\n";
  triggers(tables_.key_triggers[0]);
  out_ += "midi triggers:\n";
  triggers(tables_.midi_triggers[0]);
  for (int i = 1; i < kInstrumentCount; ++i) {
    // List 0 is the reference and is printed as instrument 1, so index 1 is reported as
    // "instrument #2".
    if (!alike(tables_.harmony_triggers[0], tables_.harmony_triggers[i]) ||
        !alike(tables_.key_triggers[0], tables_.key_triggers[i]) ||
        !alike(tables_.midi_triggers[0], tables_.midi_triggers[i]))
      out_ += "instrument #" + std::to_string(i + 1) + " differs\n";
  }
  std::size_t k = 0;
  // The declaration list and the table index advance in step, so entry k must belong to the k-th
  // declared logic. The bound comes from the harmony lists alone; the key and MIDI lists need at
  // least as many entries.
  for (const LogicDecl* l = logics_; l != nullptr && k < tables_.local_harmony_triggers.size();
       l = l->next, ++k) {
    // A logic without local triggers gets no heading, but k still counts it, so the numbers
    // printed remain positions in the declaration list.
    if (!tables_.local_harmony_triggers[k] && !tables_.local_key_triggers[k] &&
        !tables_.local_midi_triggers[k])
      continue;
    out_ += "local triggers #" + std::to_string(k) + " " + (l->name ? l->name : "") + ":\n";
    triggers(tables_.local_harmony_triggers[k]);
    triggers(tables_.local_key_triggers[k]);
    triggers(tables_.local_midi_triggers[k]);
  }
  out_ += "constants:";
  for (const ConstantValues* c = tables_.constants; c != nullptr; c = c->next)
    out_ += " " + std::to_string(c->values[0]);
  out_ += "\nrouting:";
  for (int i = 0; i < kInstrumentCount; ++i) {
    const int16_t* z = tables_.channel_routing[i];
    // An entry of 0, 0, -1, -1 is left out, which keeps the line to the instruments that deviate
    // from it.
    if (z[0] == 0 && z[1] == 0 && z[2] == -1 && z[3] == -1) continue;
    out_ += " " + std::to_string(i + 1) + ":" + std::to_string(z[0]) + "-" + std::to_string(z[1]);
    // The third value is printed one higher, the fourth as stored, and -1 omits either. For index
    // 2, the entry 1, 5, 3, -1 gives " 3:1-5>4".
    if (z[2] != -1) out_ += ">" + std::to_string(z[2] + 1);
    if (z[3] != -1) out_ += "?" + std::to_string(z[3]);
  }
  out_ += "\n";
  return out_;
}

}  // namespace

std::string semitones_text(int32_t v) {
  if (v == 0) return "-";
  // Whole semitones are found and printed in integer arithmetic, free of rounding. Just the
  // remaining values go through double: half a semitone above 60 becomes "60.500000".
  if (v % kUnitsPerSemitone == 0) return std::to_string(v / kUnitsPerSemitone);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", double(v) / kUnitsPerSemitone);
  return buf;
}

std::string tone_system_text(const ToneSystem& t) {
  // A period of 0 is spelled "0" here, because semitones_text would give "-", the sign for a
  // silent tone.
  std::string s = "anker=" + std::to_string(t.anchor) + " breite=" + std::to_string(t.width) +
                  " periode=" + (t.period == 0 ? std::string("0") : semitones_text(t.period)) +
                  " ton=";
  // The second bound keeps the loop inside the tone table; a width above kMaxWidth is still
  // printed in full after "breite=".
  for (int i = 0; i < t.width && i < kMaxWidth; ++i)
    s += (i ? " " : "") + (tone_out_of_range(t, i) ? std::string("!") : semitones_text(t.tone[i]));
  return s;
}

std::string dump_retuning_tables(const Compilation& c, const RetuningTables& tables) {
  return Dump(tables, c.logic_decls).text();
}

}  // namespace kvar
