// The table generator.
//
// Every logic's own trigger goes into the global trigger list, in
// declaration order, which all 16 instruments share (the engine only reads
// it; a MIDI trigger's scan position is kept per instrument); firing it
// activates the logic. The rules of each logic become its local trigger
// lists, one list head per logic, which the engine walks after the global
// triggers of an instrument while the logic is active there. Action lists
// are expanded in full: a call of a logic, tone system or retuning becomes
// run-time actions, a bundle is flattened into its actions, arguments are
// bound to values (a shared cached constant array, or the instrument's
// run-time parameter ABSTAND or ZENTRUM), and frequencies and ratios are
// converted to the fixed-point pitch scale. A tone system taken from Scala
// files comes with its frequencies already read (by the driver, after the
// parse), and is converted the same way. The expansion of a logic's
// activation is made once per logic and kind.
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
#include "compiler/table_generator.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "compiler/arena.h"
#include "compiler/compilation.h"
#include "compiler/declarations.h"
#include "compiler/evaluation.h"
#include "compiler/messages.h"
#include "compiler/retuning_tables.h"

namespace kvar {

namespace {

// The places of internal errors: each is reported as error 0 with "TABGEN"
// and its number, which names the broken invariant.
enum class Place {
  unknown_harmony = 1,
  negative_parameter_number = 2,
  unbound_parameter = 3,
  unknown_argument_kind = 4,
  interval_not_absolute = 5,
  tone_not_absolute = 6,
  unknown_tone_kind = 7,
  unknown_action_kind = 8,
  unknown_initial_tuning = 9,
  unknown_retuning_kind = 10,
  unknown_call = 11,
  key_trigger_without_key = 12,
  logic_triggered_by_default = 13,
  unknown_rule_trigger = 14,
  global_trigger_without_logic = 15,
  channel_out_of_range = 17,
  unnumbered_logic = 18,
  scala_tone_system_not_read = 20,
};

[[noreturn]] void internal_error(Compilation& c, Place place) {
  fatal_error(c, kErrorInternal, "TABGEN", static_cast<int>(place));
}

template <class T>
T* make(Compilation& c) {
  return static_cast<T*>(xcalloc(c, 1, sizeof(T)));
}

// The binding of the parameters of a retuning call, one record per argument:
// what each parameter stands for where the call is expanded.
struct ParameterBinding {
  ValueRef value;
  ParameterBinding* next;
};

// One run of the generator: the work counters, the records shared per
// declaration, the logics' numbers and the tails of the lists it appends to.
class Generator {
 public:
  Generator(Compilation& compilation, RetuningTables& t) : c(compilation), tables(t) {}
  void run();

 private:
  Compilation& c;  // the compiled program, and the arena the records go to
  RetuningTables& tables;
  // The parameters of a logic's rules: ABSTAND (number 0), then ZENTRUM.
  ParameterBinding center_binding{ValueRef::parameter(ValueRef::center), nullptr};
  ParameterBinding distance_binding{ValueRef::parameter(ValueRef::distance), &center_binding};
  long expanded_records = 0;
  int call_depth = 0;
  const char* outermost_call = nullptr;  // the call being expanded at depth 1
  std::unordered_map<const LogicDecl*, int> logic_number;
  std::unordered_map<const struct ToneSystemDecl*, ToneSystem*> tone_systems;
  std::unordered_map<const HarmonyDecl*, Pattern*> patterns;
  std::unordered_map<const RetuningDecl*, ToneSetting*> tone_setting_lists;
  std::unordered_map<int16_t, int16_t*> constants;
  ConstantValues** constants_tail = &tables.constants;
  HarmonyTrigger** harmony_tail = nullptr;
  KeyTrigger** key_tail = nullptr;
  MidiTrigger** midi_tail = nullptr;
  std::vector<HarmonyTrigger**> local_harmony_tail;
  std::vector<KeyTrigger**> local_key_tail;
  std::vector<MidiTrigger**> local_midi_tail;

  // A MIDIOUT action's bytes: the tables say how long the longest list is.
  void note_midi_out(MidiByteList* bytes) {
    const int n = byte_count(bytes);
    if (n > tables.longest_midi_out) tables.longest_midi_out = n;
  }

  // A record of an expansion: counted against the bound.
  template <class T>
  T* make_expanded() {
    if (++expanded_records > kMaxExpandedRecords)
      fatal_error(c, kErrorTooManyActions, outermost_call ? outermost_call : "",
                  static_cast<int>(kMaxExpandedRecords));
    return make<T>(c);
  }

  int16_t* new_bytes(std::size_t count) {
    return static_cast<int16_t*>(xcalloc(c, count, sizeof(int16_t)));
  }

  // The pitch of hz, or the error that the declaration `name` of `line`
  // has a value beyond the pitch scale.
  int32_t checked_pitch(double hz, const char* name, int line) {
    if (!frequency_fits(hz)) fatal_error_at(c, line, kErrorValueOutOfRange, name ? name : "");
    return pitch_of_frequency(hz);
  }

  int32_t checked_interval(double ratio, const char* name, int line) {
    if (!ratio_fits(ratio)) fatal_error_at(c, line, kErrorValueOutOfRange, name ? name : "");
    return interval_of_ratio(ratio);
  }

  // The line of the tone of that name.
  int line_of_tone(const char* name) {
    ToneDecl* t = name ? find_tone(c, name, c.tone_decls) : nullptr;
    return t ? t->line : 0;
  }

  // Appends e at the tail slot tail and moves the slot behind it.
  template <class T>
  static void append(T**& tail, T* e) {
    *tail = e;
    tail = &e->next;
  }

  // The comparison pattern of a harmony, made once per harmony: triggers
  // only read it.
  Pattern* expand_pattern(const char* name) {
    HarmonyDecl* h = find_harmony(c, name, c.harmony_decls);
    if (h == nullptr) internal_error(c, Place::unknown_harmony);
    Pattern*& shared = patterns[h];
    if (shared != nullptr) return shared;
    Pattern* p = make<Pattern>(c);
    shared = p;
    for (int16_t& t : p->count) t = 1;
    for (HarmonyKey* t = h->keys; t != nullptr; t = t->next) {
      if (t->key < 0 || t->key >= kMaxWidth)
        fatal_error_at(c, h->line, kErrorValueOutOfRange, h->name);
      p->count[t->key] = t->star == '*' ? 0 : 2;
    }
    return p;
  }

  int16_t* midi_byte_sequence(MidiByteList* bytes) {
    int n = byte_count(bytes);
    int16_t* values = new_bytes(static_cast<std::size_t>(n) + 1);
    int i = 0;
    for (; bytes != nullptr; bytes = bytes->next)
      values[i++] = static_cast<int16_t>(bytes->midi_bytes);
    values[i] = -1;
    return values;
  }

  // The cache keeps its list in the order the constants were first used;
  // the index finds an entry without walking it.
  int16_t* constant_values(int value) {
    const int16_t w = static_cast<int16_t>(value);
    int16_t*& values = constants[w];
    if (values != nullptr) return values;
    ConstantValues* cached = make<ConstantValues>(c);
    for (int16_t& k : cached->values) k = w;
    append(constants_tail, cached);
    values = cached->values;
    return values;
  }

  ValueRef values_of_argument(const ArgumentDecl& a, ParameterBinding* binding) {
    switch (a.kind) {
      case argument_number:
        return constant_values(a.u.number.value);
      case argument_parameter: {
        int j = a.u.parameter.parameter_index;
        if (j < 0) internal_error(c, Place::negative_parameter_number);
        for (; j > 0 && binding != nullptr; --j) binding = binding->next;
        if (binding == nullptr) internal_error(c, Place::unbound_parameter);
        return binding->value;
      }
    }
    internal_error(c, Place::unknown_argument_kind);
  }

  ParameterBinding* bind_arguments(ArgumentList* arguments, ParameterBinding* binding) {
    ParameterBinding* first = nullptr;
    ParameterBinding** tail = &first;
    for (; arguments != nullptr; arguments = arguments->next) {
      ParameterBinding* p = make_expanded<ParameterBinding>();
      p->value = values_of_argument(arguments->argument, binding);
      *tail = p;
      tail = &p->next;
    }
    return first;
  }

  double ratio_of_intervals(IntervalTerm* terms) {
    double f = 1.0;
    for (; terms != nullptr; terms = terms->next) {
      IntervalDecl* i = find_interval(c, terms->name, c.interval_decls);
      if (i == nullptr || i->kind != interval_absolute)
        internal_error(c, Place::interval_not_absolute);
      f *= std::pow(i->u.interval_absolute.ratio, terms->factor);
    }
    return f;
  }

  double frequency_of_tone(const char* name) {
    ToneDecl* t = name ? find_tone(c, name, c.tone_decls) : nullptr;
    if (t == nullptr || t->kind != tone_decl_absolute) internal_error(c, Place::tone_not_absolute);
    return t->u.tone_decl_absolute.frequency;
  }

  double frequency_of_complex_tone(const ToneDecl& t) {
    return frequency_of_tone(t.u.tone_decl_relative.reference_tone) *
           ratio_of_intervals(t.u.tone_decl_relative.terms);
  }

  // The tone settings of a tone change, made once per retuning: actions only
  // read them.
  ToneSetting* expand_tone_settings(const RetuningDecl* u) {
    ToneSetting*& shared = tone_setting_lists[u];
    if (shared != nullptr) return shared;
    ToneDecl* place = u->u.retuning_tones_changed.tones;
    const char* retuning_name = u->name;
    ToneSetting* first = nullptr;
    ToneSetting** tail = &first;
    int count = 0;
    for (; place != nullptr; place = place->next) {
      if (++count > kMaxWidth) fatal_error_at(c, u->line, kErrorValueOutOfRange, retuning_name);
      ToneSetting* e = make<ToneSetting>(c);
      switch (place->kind) {
        case tone_decl_absolute:
          if (place->name == nullptr) {
            e->kind = tone_silent;
          } else {
            e->kind = tone_absolute;
            e->u.tone_absolute.value =
                checked_pitch(place->u.tone_decl_absolute.frequency, place->name, u->line);
          }
          break;
        case tone_decl_relative:
          if (place->name == nullptr) {
            e->kind = tone_silent;
          } else if (place->name[0] == '@' && place->name[1] == '\0') {
            if (place->u.tone_decl_relative.terms == nullptr) {
              e->kind = tone_kept;
            } else {
              e->kind = tone_relative;
              e->u.tone_relative.value = checked_interval(
                  ratio_of_intervals(place->u.tone_decl_relative.terms), retuning_name, u->line);
            }
          } else {
            e->kind = tone_absolute;
            e->u.tone_absolute.value =
                checked_pitch(frequency_of_complex_tone(*place), retuning_name, u->line);
          }
          break;
        default:
          internal_error(c, Place::unknown_tone_kind);
      }
      *tail = e;
      tail = &e->next;
    }
    shared = first;
    return first;
  }

  // Expands each element and chains the expansions in list order; an element
  // may expand into no action, one, or several (a bundle).
  Action* expand_action_list(ActionList* list, ParameterBinding* binding) {
    Action* first = nullptr;
    Action** tail = &first;
    for (; list != nullptr; list = list->next) {
      Action* part = nullptr;
      switch (list->kind) {
        case action_decl_call:
          part = expand_call(list->u.action_decl_call.name, list->u.action_decl_call.arguments,
                             binding);
          break;
        case action_decl_midi_out: {
          part = make_expanded<Action>();
          part->name = "MidiOut";
          part->kind = action_midi_out;
          part->u.action_midi_out.bytes = list->u.action_decl_midi_out.midi_bytes;
          note_midi_out(part->u.action_midi_out.bytes);
          break;
        }
        default:
          internal_error(c, Place::unknown_action_kind);
      }
      *tail = part;
      while (*tail != nullptr) tail = &(*tail)->next;
    }
    return first;
  }

  // Labelled branches first, then the default branches, each group in order.
  CaseBranch* expand_case_branches(CaseList* branches, ParameterBinding* binding) {
    CaseBranch* first = nullptr;
    CaseBranch** tail = &first;
    for (int pass = 0; pass < 2; ++pass) {
      for (CaseList* branch = branches; branch != nullptr; branch = branch->next) {
        if ((branch->is_default != 0) != (pass == 1)) continue;
        CaseBranch* e = make_expanded<CaseBranch>();
        e->label = static_cast<int16_t>(branch->case_label);
        e->is_default = pass == 1 ? 1 : 0;
        e->actions = expand_action_list(branch->actions, binding);
        *tail = e;
        tail = &e->next;
      }
    }
    return first;
  }

  Action* expand_tone_system(struct ToneSystemDecl* t) {
    Action* a = make_expanded<Action>();
    a->name = t->name;
    a->kind = action_tone_system;
    a->u.action_tone_system.tone_system = runtime_tone_system(t);
    return a;
  }

 public:
  // The run-time form of a tone system, made once per tone system: actions
  // copy it into the instrument.
  ToneSystem* runtime_tone_system(struct ToneSystemDecl* t) {
    ToneSystem*& shared = tone_systems[t];
    if (shared != nullptr) return shared;
    ToneSystem* ts = make<ToneSystem>(c);
    shared = ts;
    if (const ScalaToneSystem* s = t->scala) {
      // Read by the driver after the parse; a compile that skipped that has
      // no tones to give.
      if (!s->loaded) internal_error(c, Place::scala_tone_system_not_read);
      if (!tone_system_from_frequencies(t->key, s->width, s->hz, s->period_cents, *ts))
        fatal_error_at(c, t->line, kErrorValueOutOfRange, t->name);
      return ts;
    }
    int tone_count = 0;
    for (ToneDecl* p = t->tones; p != nullptr; p = p->next) {
      if (tone_count == kMaxWidth) fatal_error_at(c, t->line, kErrorValueOutOfRange, t->name);
      ts->tone[tone_count++] = p->name == nullptr ? 0
                                                  : checked_pitch(frequency_of_tone(p->name),
                                                                  p->name, line_of_tone(p->name));
    }
    if (tone_count == 0 || t->key < INT16_MIN || t->key > INT16_MAX)
      fatal_error_at(c, t->line, kErrorValueOutOfRange, t->name);
    ts->anchor = static_cast<int16_t>(t->key);
    ts->width = static_cast<int16_t>(tone_count);
    ts->period = checked_interval(terms_value(c, t->period, t->line), t->name, t->line);
    return ts;
  }

 private:
  Action* expand_logic(LogicDecl* l) {
    Action* a = make_expanded<Action>();
    a->name = l->name;
    a->kind = action_logic;
    if (l->initial_tuning != nullptr) {
      if (struct ToneSystemDecl* t = find_tone_system(c, l->initial_tuning, c.tone_system_decls))
        a->u.action_logic.initial_tuning = expand_tone_system(t);
      else if (RetuningDecl* u = find_retuning(c, l->initial_tuning, c.retuning_decls))
        a->u.action_logic.initial_tuning = expand_retuning(u, nullptr);
      else
        internal_error(c, Place::unknown_initial_tuning);
    }
    auto number = logic_number.find(l);
    if (number == logic_number.end()) internal_error(c, Place::unnumbered_logic);
    const int k = number->second;
    a->u.action_logic.logic = k;
    return a;
  }

  Action* expand_retuning(RetuningDecl* u, ParameterBinding* binding) {
    if (u->kind == retuning_bundle)
      return expand_action_list(u->u.retuning_bundle.actions, binding);
    Action* a = make_expanded<Action>();
    a->name = u->name;
    switch (u->kind) {
      case retuning_anchor_absolute:
        a->kind = action_anchor_absolute;
        a->u.action_anchor_absolute.value =
            values_of_argument(u->u.retuning_anchor_absolute.argument, binding);
        break;
      case retuning_anchor_relative:
        a->kind = action_anchor_relative;
        a->u.action_anchor_relative.value =
            values_of_argument(u->u.retuning_anchor_relative.argument, binding);
        a->u.action_anchor_relative.op = u->u.retuning_anchor_relative.operation;
        break;
      case retuning_width_absolute:
        a->kind = action_width_absolute;
        a->u.action_width_absolute.value =
            values_of_argument(u->u.retuning_width_absolute.argument, binding);
        break;
      case retuning_width_relative:
        a->kind = action_width_relative;
        a->u.action_width_relative.value =
            values_of_argument(u->u.retuning_width_relative.argument, binding);
        a->u.action_width_relative.op = u->u.retuning_width_relative.operation;
        break;
      case retuning_tones_changed:
        a->kind = action_tones_changed;
        a->u.action_tones_changed.tones = expand_tone_settings(u);
        break;
      case retuning_period_absolute:
        a->kind = action_period_absolute;
        a->u.action_period_absolute.interval = checked_interval(
            terms_value(c, u->u.retuning_period_absolute.terms, u->line), u->name, u->line);
        break;
      case retuning_period_relative:
        a->kind = action_period_relative;
        a->u.action_period_relative.interval = checked_interval(
            terms_value(c, u->u.retuning_period_relative.terms, u->line), u->name, u->line);
        break;
      case retuning_case:
        a->kind = action_case;
        a->u.action_case.value = values_of_argument(u->u.retuning_case.argument, binding);
        a->u.action_case.branches = expand_case_branches(u->u.retuning_case.branches, binding);
        break;
      case retuning_midi_out:
        a->kind = action_midi_out;
        a->u.action_midi_out.bytes = u->u.retuning_midi_out.bytes;
        note_midi_out(a->u.action_midi_out.bytes);
        break;
      default:
        internal_error(c, Place::unknown_retuning_kind);
    }
    return a;
  }

  // A called name is a logic, else a tone system, else a retuning.
  // Calls nest as deep as retunings call retunings; the depth is bounded so
  // that the recursion stays far from the end of the stack.
  Action* expand_call(const char* name, ArgumentList* arguments, ParameterBinding* binding) {
    if (name == nullptr) return nullptr;
    struct Level {
      Generator& g;
      Level(Generator& gen, const char* call) : g(gen) {
        if (++g.call_depth == 1) g.outermost_call = call;
        if (g.call_depth > kMaxCallDepth)
          fatal_error(g.c, kErrorCallsTooDeep, g.outermost_call, kMaxCallDepth);
      }
      ~Level() { --g.call_depth; }
    } level(*this, name);
    if (LogicDecl* l = find_logic(c, name, c.logic_decls)) return expand_logic(l);
    if (struct ToneSystemDecl* t = find_tone_system(c, name, c.tone_system_decls))
      return expand_tone_system(t);
    if (RetuningDecl* u = find_retuning(c, name, c.retuning_decls))
      return expand_retuning(u, bind_arguments(arguments, binding));
    internal_error(c, Place::unknown_call);
  }

  // A harmony trigger whose pre-key the consistency check marked with -2 can
  // never fire and is left out.
  bool is_excluded(const TriggerDecl* a) {
    return (a->kind == trigger_harmony || a->kind == trigger_harmony_form) &&
           a->u.trigger_harmony.key_before == -2;
  }

  HarmonyTrigger* new_harmony_trigger(const TriggerDecl* a, const char* name) {
    HarmonyTrigger* e = make<HarmonyTrigger>(c);
    e->pattern = expand_pattern(a->u.trigger_harmony.name);
    e->form = a->kind == trigger_harmony_form ? 1 : 0;
    e->lowest_position = static_cast<int16_t>(a->u.trigger_harmony.key_before);
    e->highest_position = static_cast<int16_t>(a->u.trigger_harmony.key_after);
    e->name = name;
    return e;
  }

  KeyTrigger* new_key_trigger(const TriggerDecl* a, const char* name) {
    KeyTrigger* e = make<KeyTrigger>(c);
    const char* t = a->u.trigger_key.key;
    if (t == nullptr) internal_error(c, Place::key_trigger_without_key);
    e->key = t[0];
    e->name = name;
    return e;
  }

  MidiTrigger* new_midi_trigger(const TriggerDecl* a, const char* name) {
    MidiTrigger* e = make<MidiTrigger>(c);
    e->first_byte = midi_byte_sequence(a->u.trigger_midi_in.midi_bytes);
    e->scan_slot = tables.midi_scan_slots++;
    e->name = name;
    return e;
  }

  void insert_global_trigger(LogicDecl* l) {
    const TriggerDecl* a = l->trigger;
    if (a == nullptr || is_excluded(a)) return;
    switch (a->kind) {
      case trigger_harmony:
      case trigger_harmony_form: {
        HarmonyTrigger* e = new_harmony_trigger(a, l->name);
        e->logic_to_activate = l;
        append(harmony_tail, e);
        break;
      }
      case trigger_key: {
        KeyTrigger* e = new_key_trigger(a, l->name);
        e->logic_to_activate = l;
        append(key_tail, e);
        break;
      }
      case trigger_midi_in: {
        MidiTrigger* e = new_midi_trigger(a, l->name);
        e->logic_to_activate = l;
        // One scan position per instrument: new_midi_trigger took the first
        // slot, the other 15 follow it.
        e->per_instrument = true;
        tables.midi_scan_slots += kInstrumentCount - 1;
        append(midi_tail, e);
        break;
      }
      default:  // a logic cannot be triggered by ANSONSTEN
        internal_error(c, Place::logic_triggered_by_default);
    }
  }

  void insert_local_trigger(int number, RuleDecl* rule, const char* name) {
    const TriggerDecl* a = rule->trigger;
    if (a == nullptr || is_excluded(a)) return;
    switch (a->kind) {
      case trigger_harmony:
      case trigger_harmony_form: {
        HarmonyTrigger* e = new_harmony_trigger(a, name);
        e->action = expand_action_list(rule->action, &distance_binding);
        append(local_harmony_tail[number], e);
        break;
      }
      case trigger_default: {
        HarmonyTrigger* e = make<HarmonyTrigger>(c);
        e->form = 2;
        e->name = name;
        e->action = expand_action_list(rule->action, &distance_binding);
        append(local_harmony_tail[number], e);
        break;
      }
      case trigger_key: {
        KeyTrigger* e = new_key_trigger(a, name);
        e->action = expand_action_list(rule->action, &distance_binding);
        append(local_key_tail[number], e);
        break;
      }
      case trigger_midi_in: {
        MidiTrigger* e = new_midi_trigger(a, name);
        e->action = expand_action_list(rule->action, &distance_binding);
        append(local_midi_tail[number], e);
        break;
      }
      default:
        internal_error(c, Place::unknown_rule_trigger);
    }
  }

  // The 16 lists of one kind are built from the same logics in the same order,
  // so one expansion per entry serves all instruments.
  template <class T>
  void expand_activations(T* list) {
    for (T* e = list; e != nullptr; e = e->next) {
      if (e->logic_to_activate == nullptr) internal_error(c, Place::global_trigger_without_logic);
      e->action = expand_logic(e->logic_to_activate);
    }
  }

  void expand_global_activations() {
    expand_activations(tables.harmony_triggers[0]);
    expand_activations(tables.key_triggers[0]);
    expand_activations(tables.midi_triggers[0]);
  }

  void build_channel_routing() {
    tables.channels_declared = c.channels_declared;
    for (auto& row : tables.channel_routing) {
      row[0] = 0;
      row[1] = 0;
      row[2] = -1;
      row[3] = -1;
    }
    for (InstrumentDecl* i = c.instrument_decls; i != nullptr; i = i->next) {
      if (i->midi_in < 1 || i->midi_in > kInstrumentCount || i->midi_redirect < 0 ||
          i->midi_redirect > kInstrumentCount)
        internal_error(c, Place::channel_out_of_range);
      int16_t* row = tables.channel_routing[i->midi_in - 1];
      row[0] = static_cast<int16_t>(i->midi_from);
      row[1] = static_cast<int16_t>(i->midi_to);
      row[2] = static_cast<int16_t>(i->midi_redirect - 1);
    }
    // Follow redirections to their end; 32 passes that all still followed one
    // can only come from a cycle.
    for (int pass = 1;; ++pass) {
      if (pass == 33) fatal_error(c, kErrorCyclicChannels);
      bool followed = false;
      for (auto& row : tables.channel_routing) {
        int u = row[2];
        if (u != -1 && tables.channel_routing[u][2] != -1) {
          row[2] = tables.channel_routing[u][2];
          followed = true;
        }
      }
      if (!followed) break;
    }
  }
};

}  // namespace

void Generator::run() {
  int n = 0;
  for (LogicDecl* l = c.logic_decls; l != nullptr; l = l->next) logic_number.emplace(l, n++);

  // One global list, the same for every instrument.
  harmony_tail = &tables.harmony_triggers[0];
  key_tail = &tables.key_triggers[0];
  midi_tail = &tables.midi_triggers[0];
  for (LogicDecl* l = c.logic_decls; l != nullptr; l = l->next) insert_global_trigger(l);
  for (int i = 1; i < kInstrumentCount; ++i) {
    tables.harmony_triggers[i] = tables.harmony_triggers[0];
    tables.key_triggers[i] = tables.key_triggers[0];
    tables.midi_triggers[i] = tables.midi_triggers[0];
  }

  // One head per logic; the tails point into the vectors, which keep their
  // size from here on.
  const std::size_t heads = static_cast<std::size_t>(n);
  tables.local_harmony_triggers.assign(heads, nullptr);
  tables.local_key_triggers.assign(heads, nullptr);
  tables.local_midi_triggers.assign(heads, nullptr);
  local_harmony_tail.resize(heads);
  local_key_tail.resize(heads);
  local_midi_tail.resize(heads);
  for (std::size_t k = 0; k < heads; ++k) {
    local_harmony_tail[k] = &tables.local_harmony_triggers[k];
    local_key_tail[k] = &tables.local_key_triggers[k];
    local_midi_tail[k] = &tables.local_midi_triggers[k];
  }

  int number = 0;
  for (LogicDecl* l = c.logic_decls; l != nullptr; l = l->next, ++number)
    for (RuleDecl* rule = l->rules; rule != nullptr; rule = rule->next)
      insert_local_trigger(number, rule, l->name);

  expand_global_activations();
  build_channel_routing();
  tables.lists_fixed = true;
}

std::unique_ptr<RetuningTables> generate_retuning_tables(Compilation& c) {
  // The generator's own indexes come from the general heap; running out of
  // it is the compiler's out-of-memory error, as for the arena.
  try {
    auto tables = std::make_unique<RetuningTables>();
    Generator(c, *tables).run();
    return tables;
  } catch (const std::bad_alloc&) {
    fatal_error(c, kErrorOutOfMemory);
  }
}

bool tone_system_from_frequencies(int anchor, int width, const double* hz, double period_cents,
                                  ToneSystem& ts) {
  if (width < 1 || width > kMaxWidth || anchor < INT16_MIN || anchor > INT16_MAX) return false;
  const double ratio = std::exp2(period_cents / 1200.0);
  if (!ratio_fits(ratio)) return false;
  for (int i = 0; i < width; ++i)
    if (hz[i] != 0 && !frequency_fits(hz[i])) return false;
  ts = ToneSystem();
  ts.anchor = static_cast<int16_t>(anchor);
  ts.width = static_cast<int16_t>(width);
  ts.period = interval_of_ratio(ratio);
  // Pitch value 0 means "no tone": a tone of a file at 8.1757989 Hz (key 0
  // of equal temperament, "note 0 = 0" of an AnaMark tuning) sounds one
  // unit higher, 6e-6 cents, rather than fall silent.
  for (int i = 0; i < width; ++i) {
    int32_t pitch = hz[i] == 0 ? 0 : pitch_of_frequency(hz[i]);
    ts.tone[i] = hz[i] != 0 && pitch == 0 ? 1 : pitch;
  }
  return true;
}

ToneSystem tone_system_of(Compilation& c, struct ToneSystemDecl* t) {
  try {
    RetuningTables scratch;
    return *Generator(c, scratch).runtime_tone_system(t);
  } catch (const std::bad_alloc&) {
    fatal_error(c, kErrorOutOfMemory);
  }
}

}  // namespace kvar
