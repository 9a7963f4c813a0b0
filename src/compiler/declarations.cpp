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
// made anew once it has been released (syntax_arena_generation), and whenever
// another list is searched or appended to; short lists are searched
// directly. So a program of n declarations compiles in about n steps, not
// n * n.
#include "compiler/declarations.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "compiler/arena.h"
#include "compiler/compilation.h"
#include "compiler/messages.h"

namespace kvar {

namespace {

// A zero-filled record from the syntax arena.
template <class T>
T* new_record(Compilation& c) {
  void* p = xmalloc(c, sizeof(T));
  std::memset(p, 0, sizeof(T));
  return static_cast<T*>(p);
}

// Links `element` at the tail of the list whose head is `head`. The tail of
// the last append is taken when it is still the tail of this same list.
template <class T>
void append(Compilation& c, T*& head, T* element) {
  AppendCache& last_append = c.append_caches[std::type_index(typeid(T))];
  T** walk = &head;
  if (head != nullptr && last_append.head_address == &head && last_append.head == head &&
      last_append.generation == syntax_arena_generation(c) &&
      static_cast<T*>(last_append.tail)->next == nullptr) {
    walk = &static_cast<T*>(last_append.tail)->next;
  } else {
    while (*walk != nullptr) walk = &(*walk)->next;
  }
  *walk = element;
  T* tail = element;
  while (tail->next != nullptr) tail = tail->next;
  last_append = {syntax_arena_generation(c), &head, head, tail};
}

// Lists up to this length are searched without an index.
constexpr int kDirectSearch = 16;

// The index of the list of T searched last: the first record of each name,
// as a search from the head finds it.
template <class T>
struct NameIndex {
  unsigned long generation = 0;
  T* head = nullptr;
  T* last = nullptr;  // the last record taken in
  std::unordered_map<std::string_view, T*> first;
};

template <class T>
T* find_by_name(Compilation& c, const char* name, T* list) {
  if (name == nullptr || list == nullptr) return nullptr;
  std::shared_ptr<void>& slot = c.name_indexes[std::type_index(typeid(T))];
  if (slot == nullptr) slot = std::make_shared<NameIndex<T>>();
  NameIndex<T>& index = *static_cast<NameIndex<T>*>(slot.get());
  try {
    if (index.head != list || index.generation != syntax_arena_generation(c)) {
      T* walk = list;
      for (int n = 0; walk != nullptr && n < kDirectSearch; walk = walk->next, ++n)
        if (walk->name != nullptr && std::strcmp(walk->name, name) == 0) return walk;
      if (walk == nullptr) return nullptr;
      index.first.clear();
      index.generation = syntax_arena_generation(c);
      index.head = list;
      index.last = nullptr;
    }
    for (T* e = index.last ? index.last->next : list; e != nullptr; e = e->next) {
      if (e->name != nullptr) index.first.emplace(e->name, e);
      index.last = e;
    }
  } catch (const std::bad_alloc&) {
    index.head = nullptr;
    fatal_error(c, kErrorOutOfMemory);
  }
  auto found = index.first.find(name);
  return found == index.first.end() ? nullptr : found->second;
}

template <class T>
int length_of(T* list) {
  int n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

[[noreturn]] void internal_error(Compilation& c, const char* where, int line) {
  fatal_error(c, kErrorInternal, where, line);
}

// The '-' written before a whole interval expression applies to its first term
// only; the others carry their own signs.
void negate_first_factor(Compilation& c, IntervalTerm* list, const char* where, int line) {
  if (list == nullptr) internal_error(c, where, line);
  list->factor = -list->factor;
}

// A value that the arguments of a call or retuning store in their 16-bit-wide
// field: truncated toward zero; the range of the tokens keeps it in int.
int to_int(double value) {
  if (!(value > -2147483648.0)) return -2147483647 - 1;
  if (!(value < 2147483648.0)) return 2147483647;
  return static_cast<int>(value);
}

// The argument of a retuning body: a number, or the index of the named
// parameter of the retuning being read (error 31 when it has none such).
ArgumentDecl make_argument(Compilation& c, ArgumentKind kind, int number,
                           const char* parameter_name) {
  ArgumentDecl a{};
  a.kind = kind;
  if (kind == argument_number) {
    a.u.number.value = number;
  } else {
    int nr = parameter_index(0, parameter_name, c.building_retuning->parameters);
    if (nr < 0)
      fatal_error_at(c, c.building_retuning->line, kErrorUnknownParameterName, parameter_name,
                     c.building_retuning->name);
    a.u.parameter.parameter_index = nr;
    a.u.parameter.parameter_name = parameter_name;
  }
  return a;
}

// Gives the parameter arguments of the calls in `actions` the index of their
// name in the parameter list of the retuning being read.
void resolve_parameters(Compilation& c, ActionList* actions) {
  for (; actions != nullptr; actions = actions->next) {
    if (actions->kind != action_decl_call) continue;
    for (ArgumentList* a = actions->u.action_decl_call.arguments; a != nullptr; a = a->next) {
      if (a->argument.kind != argument_parameter) continue;
      int nr = parameter_index(0, a->argument.u.parameter.parameter_name,
                               c.building_retuning->parameters);
      if (nr < 0)
        fatal_error_at(c, c.building_retuning->line, kErrorUnknownParameterName,
                       a->argument.u.parameter.parameter_name, c.building_retuning->name);
      a->argument.u.parameter.parameter_index = nr;
    }
  }
}

// A period of the run-time records holds kMaxKeysPerPeriod keys; a longer
// list of positions would be written past them.
void check_positions(Compilation& c, ToneDecl* positions_text, const char* name, int line) {
  if (length_of(positions_text) > kMaxKeysPerPeriod)
    fatal_error_at(c, line, kErrorValueOutOfRange, name);
}

ToneDecl* new_retuning_position(Compilation& c, const char* reference_tone) {
  ToneDecl* t = new_record<ToneDecl>(c);
  t->name = reference_tone;
  t->kind = tone_decl_relative;
  t->u.tone_decl_relative.reference_tone = reference_tone;
  t->u.tone_decl_relative.terms = nullptr;
  return t;
}

void new_relative_tone(Compilation& c, const char* name, const char* reference_tone, int line) {
  if (find_by_name(c, name, c.tone_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateTone, name);
  ToneDecl* t = new_record<ToneDecl>(c);
  t->name = name;
  t->line = line;
  t->kind = tone_decl_relative;
  t->u.tone_decl_relative.reference_tone = reference_tone;
  t->u.tone_decl_relative.terms = c.building_terms;
  append(c, c.tone_decls, t);
}

void new_tone_system(Compilation& c, const char* name, int key, int line) {
  if (find_by_name(c, name, c.tone_system_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateToneSystem, name);
  check_positions(c, c.building_positions, name, line);
  ToneSystemDecl* s = new_record<ToneSystemDecl>(c);
  s->name = name;
  s->line = line;
  s->key = key;
  s->period = c.building_terms;
  s->tones = c.building_positions;
  append(c, c.tone_system_decls, s);
}

}  // namespace

void clear_declarations(Compilation& c) {
  c.interval_decls = nullptr;
  c.tone_decls = nullptr;
  c.tone_system_decls = nullptr;
  c.retuning_decls = nullptr;
  c.harmony_decls = nullptr;
  c.logic_decls = nullptr;
  c.instrument_decls = nullptr;
  c.config_instrument_decls = nullptr;
  c.building_terms = nullptr;
  c.building_positions = nullptr;
  c.building_parameters = nullptr;
  c.building_arguments = nullptr;
  c.building_bytes = nullptr;
  c.building_actions = nullptr;
  c.building_retuning = nullptr;
  c.building_retuning_tones = nullptr;
  c.building_branches = nullptr;
  c.building_keys = nullptr;
  c.building_key_before = -1;
  c.building_harmony_name = nullptr;
  c.building_key_after = -1;
  c.building_trigger = nullptr;
  c.building_rules = nullptr;
  c.nameless_tone = nullptr;
}

void create_nameless_tone(Compilation& c) { c.nameless_tone = new_record<ToneDecl>(c); }

void begin_terms(Compilation& c) { c.building_terms = nullptr; }
void begin_positions(Compilation& c) { c.building_positions = nullptr; }
void begin_parameters(Compilation& c) { c.building_parameters = nullptr; }
void begin_arguments(Compilation& c) { c.building_arguments = nullptr; }
void begin_bytes(Compilation& c) { c.building_bytes = nullptr; }
void begin_actions(Compilation& c) { c.building_actions = nullptr; }
void begin_retuning_tones(Compilation& c) { c.building_retuning_tones = nullptr; }
void begin_branches(Compilation& c) { c.building_branches = nullptr; }
void begin_keys(Compilation& c) { c.building_keys = nullptr; }
void begin_trigger(Compilation& c) { c.building_trigger = nullptr; }
void begin_rules(Compilation& c) { c.building_rules = nullptr; }

IntervalTerm* built_terms(Compilation& c) { return c.building_terms; }
ParameterList* built_parameters(Compilation& c) { return c.building_parameters; }
ArgumentList* built_arguments(Compilation& c) { return c.building_arguments; }
MidiByteList* built_bytes(Compilation& c) { return c.building_bytes; }
ActionList* built_actions(Compilation& c) { return c.building_actions; }
TriggerDecl* built_trigger(Compilation& c) { return c.building_trigger; }
RuleDecl* built_rules(Compilation& c) { return c.building_rules; }

// ---- builder lists ----

void add_term(Compilation& c, double f, const char* name) {
  IntervalTerm* k = new_record<IntervalTerm>(c);
  k->factor = f;
  k->name = name;
  append(c, c.building_terms, k);
}

void add_tone_system_position(Compilation& c, const char* name) {
  ToneDecl* t = new_record<ToneDecl>(c);
  t->name = name;
  append(c, c.building_positions, t);
}

void add_parameter(Compilation& c, const char* name) {
  if (find_by_name(c, name, c.building_parameters) != nullptr)
    fatal_error(c, kErrorDuplicateParameter, name);
  ParameterList* p = new_record<ParameterList>(c);
  p->name = name;
  append(c, c.building_parameters, p);
}

void add_number_argument(Compilation& c, double number) {
  ArgumentList* a = new_record<ArgumentList>(c);
  a->argument.kind = argument_number;
  a->argument.u.number.value = to_int(number);
  append(c, c.building_arguments, a);
}

void add_parameter_argument(Compilation& c, const char* parameter_name) {
  ArgumentList* a = new_record<ArgumentList>(c);
  a->argument.kind = argument_parameter;
  a->argument.u.parameter.parameter_index = 0;
  a->argument.u.parameter.parameter_name = parameter_name;
  append(c, c.building_arguments, a);
}

void add_byte(Compilation& c, int value) {
  MidiByteList* m = new_record<MidiByteList>(c);
  m->midi_bytes = value;
  append(c, c.building_bytes, m);
}

void add_call_action(Compilation& c, const char* name) {
  ActionList* a = new_record<ActionList>(c);
  a->kind = action_decl_call;
  a->u.action_decl_call.name = name;
  a->u.action_decl_call.arguments = c.building_arguments;
  append(c, c.building_actions, a);
}

void add_midi_out_action(Compilation& c) {
  ActionList* a = new_record<ActionList>(c);
  a->kind = action_decl_midi_out;
  a->u.action_decl_midi_out.midi_bytes = c.building_bytes;
  append(c, c.building_actions, a);
}

void add_retuning_tone(Compilation& c, const char* reference_tone) {
  append(c, c.building_retuning_tones, new_retuning_position(c, reference_tone));
}

void add_retuning_tone_plus(Compilation& c, const char* reference_tone) {
  ToneDecl* t = new_retuning_position(c, reference_tone);
  t->u.tone_decl_relative.terms = c.building_terms;
  append(c, c.building_retuning_tones, t);
}

void add_retuning_tone_minus(Compilation& c, const char* reference_tone) {
  negate_first_factor(c, c.building_terms, "get_new_umstimm_expression_negative", __LINE__);
  add_retuning_tone_plus(c, reference_tone);
}

void add_case_branch(Compilation& c, int konstante) {
  CaseList* branch = new_record<CaseList>(c);
  branch->case_label = konstante;
  branch->is_default = 0;
  branch->actions = c.building_actions;
  append(c, c.building_branches, branch);
}

void add_default_branch(Compilation& c) {
  CaseList* branch = new_record<CaseList>(c);
  branch->case_label = kDefaultCaseLabel;
  branch->is_default = 1;
  branch->actions = c.building_actions;
  append(c, c.building_branches, branch);
}

void add_harmony_key(Compilation& c, int key, char star) {
  HarmonyKey* t = new_record<HarmonyKey>(c);
  t->key = key;
  t->star = star;
  append(c, c.building_keys, t);
}

void add_rule(Compilation& c) {
  RuleDecl* a = new_record<RuleDecl>(c);
  a->trigger = c.building_trigger;
  a->action = c.building_actions;
  append(c, c.building_rules, a);
}

// ---- declarations ----

void declare_interval(Compilation& c, const char* name, double value, int line) {
  if (find_by_name(c, name, c.interval_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateInterval, name);
  if (!(std::fabs(value) >= 0.001)) fatal_error_at(c, line, kErrorBadInterval, name);
  IntervalDecl* i = new_record<IntervalDecl>(c);
  i->name = name;
  i->line = line;
  i->kind = interval_absolute;
  i->u.interval_absolute.ratio = value;
  append(c, c.interval_decls, i);
}

void declare_interval_terms(Compilation& c, const char* name, int line) {
  if (find_by_name(c, name, c.interval_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateInterval, name);
  IntervalDecl* i = new_record<IntervalDecl>(c);
  i->name = name;
  i->line = line;
  i->kind = interval_terms;
  i->u.interval_terms.terms = c.building_terms;
  append(c, c.interval_decls, i);
}

void declare_tone(Compilation& c, const char* name, double value, int line) {
  if (find_by_name(c, name, c.tone_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateTone, name);
  ToneDecl* t = new_record<ToneDecl>(c);
  t->name = name;
  t->line = line;
  t->kind = tone_decl_absolute;
  t->u.tone_decl_absolute.frequency = value;
  append(c, c.tone_decls, t);
}

void declare_tone_plus(Compilation& c, const char* name, const char* reference_tone, int line) {
  new_relative_tone(c, name, reference_tone, line);
}

void declare_tone_minus(Compilation& c, const char* name, const char* reference_tone, int line) {
  negate_first_factor(c, c.building_terms, "get_new_ton_komplex_negative", __LINE__);
  new_relative_tone(c, name, reference_tone, line);
}

void declare_tone_system(Compilation& c, const char* name, int key, int line) {
  new_tone_system(c, name, key, line);
}

void declare_scala_tone_system(Compilation& c, const char* name, const char* scl, const char* kbm,
                               int line) {
  if (find_by_name(c, name, c.tone_system_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateToneSystem, name);
  ToneSystemDecl* s = new_record<ToneSystemDecl>(c);
  s->name = name;
  s->line = line;
  s->key = 60;
  s->scala = new_record<ScalaToneSystem>(c);
  s->scala->scl_file = scl;
  s->scala->kbm_file = kbm;
  append(c, c.tone_system_decls, s);
}

void declare_tone_system_falling(Compilation& c, const char* name, int key, int line) {
  negate_first_factor(c, c.building_terms, "get_new_tonsystem_negative", __LINE__);
  new_tone_system(c, name, key, line);
}

void declare_harmony(Compilation& c, const char* name, int reference_key, int line) {
  if (find_by_name(c, name, c.harmony_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateHarmony, name);
  // A harmony becomes a pattern of one entry per key of a period.
  for (HarmonyKey* t = c.building_keys; t != nullptr; t = t->next)
    if (t->key < 0 || t->key >= kMaxKeysPerPeriod)
      fatal_error_at(c, line, kErrorValueOutOfRange, name);
  HarmonyDecl* h = new_record<HarmonyDecl>(c);
  h->name = name;
  h->line = line;
  h->keys = c.building_keys;
  h->reference_key = reference_key;
  append(c, c.harmony_decls, h);
}

void declare_logic(Compilation& c, const char* name, const char* initial_tuning, int line) {
  if (find_by_name(c, name, c.logic_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateLogic, name);
  LogicDecl* l = new_record<LogicDecl>(c);
  l->name = name;
  l->line = line;
  l->trigger = c.building_trigger;
  l->initial_tuning = initial_tuning;
  l->rules = nullptr;
  append(c, c.logic_decls, l);
}

// Found by its name through the index rather than by walking to the end of
// the list, which made a program of n logics take n^2 / 2 steps.
void complete_logic(Compilation& c, const char* name) {
  LogicDecl* l = name != nullptr ? find_by_name(c, name, c.logic_decls) : nullptr;
  if (l == nullptr) internal_error(c, "vervollstaendige_logik", __LINE__);
  l->rules = c.building_rules;
}

void declare_instrument(Compilation& c, int midi_in, int midi_from, int midi_to, int midi_redirect,
                        InstrumentDecl*& list_to_insert) {
  for (InstrumentDecl* i = list_to_insert; i != nullptr; i = i->next)
    if (i->midi_in == midi_in) fatal_error(c, kErrorDuplicateInstrument, midi_in);
  if (midi_to < midi_from) {
    int h = midi_from;
    midi_from = midi_to;
    midi_to = h;
  }
  auto kanal = [](int k) { return k >= 1 && k <= 16; };
  if (!kanal(midi_in)) fatal_error(c, kErrorBadMidiChannel);
  // Both ends zero: no output range, as in the redirection-only form.
  if (midi_from != 0 || midi_to != 0) {
    if (!kanal(midi_from) || !kanal(midi_to)) fatal_error(c, kErrorBadMidiChannel);
  }
  if (midi_redirect < 0 || midi_redirect > 16) fatal_error(c, kErrorBadMidiChannel);
  InstrumentDecl* new_instrument = new_record<InstrumentDecl>(c);
  new_instrument->midi_in = midi_in;
  new_instrument->midi_from = midi_from;
  new_instrument->midi_to = midi_to;
  new_instrument->midi_redirect = midi_redirect;
  append(c, list_to_insert, new_instrument);
}

// ---- retunings ----

void begin_retuning(Compilation& c, const char* name, int line) {
  if (find_by_name(c, name, c.retuning_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateRetuning, name);
  c.building_retuning = new_record<RetuningDecl>(c);
  c.building_retuning->name = name;
  c.building_retuning->line = line;
  c.building_retuning->parameters = nullptr;
  c.building_retuning->next = nullptr;
}

void take_retuning_parameters(Compilation& c) {
  c.building_retuning->parameters = c.building_parameters;
}

void declare_retuning(Compilation& c) { append(c, c.retuning_decls, c.building_retuning); }

void retuning_is_anchor_absolute(Compilation& c, ArgumentKind argument, int number,
                                 const char* parameter) {
  c.building_retuning->kind = retuning_anchor_absolute;
  c.building_retuning->u.retuning_anchor_absolute.argument =
      make_argument(c, argument, number, parameter);
}

void retuning_is_anchor_relative(Compilation& c, ArgumentKind argument, int number,
                                 const char* parameter, char sign) {
  c.building_retuning->kind = retuning_anchor_relative;
  c.building_retuning->u.retuning_anchor_relative.argument =
      make_argument(c, argument, number, parameter);
  c.building_retuning->u.retuning_anchor_relative.operation = sign;
}

void retuning_is_width_absolute(Compilation& c, ArgumentKind argument, int number,
                                const char* parameter) {
  c.building_retuning->kind = retuning_width_absolute;
  c.building_retuning->u.retuning_width_absolute.argument =
      make_argument(c, argument, number, parameter);
}

void retuning_is_width_relative(Compilation& c, ArgumentKind argument, int number,
                                const char* parameter, char sign) {
  c.building_retuning->kind = retuning_width_relative;
  c.building_retuning->u.retuning_width_relative.argument =
      make_argument(c, argument, number, parameter);
  c.building_retuning->u.retuning_width_relative.operation = sign;
}

void retuning_is_tones_changed(Compilation& c) {
  check_positions(c, c.building_retuning_tones, c.building_retuning->name,
                  c.building_retuning->line);
  c.building_retuning->kind = retuning_tones_changed;
  c.building_retuning->u.retuning_tones_changed.tones = c.building_retuning_tones;
}

void retuning_is_period_absolute(Compilation& c) {
  c.building_retuning->kind = retuning_period_absolute;
  c.building_retuning->u.retuning_period_absolute.terms = c.building_terms;
}

void retuning_is_period_absolute_falling(Compilation& c) {
  negate_first_factor(c, c.building_terms, "get_umstimmung_wiederholung_abs_negative", __LINE__);
  retuning_is_period_absolute(c);
}

void retuning_is_period_plus(Compilation& c) {
  c.building_retuning->kind = retuning_period_relative;
  c.building_retuning->u.retuning_period_relative.terms = c.building_terms;
}

void retuning_is_period_minus(Compilation& c) {
  negate_first_factor(c, c.building_terms, "get_umstimmung_wiederholung_rel_negative", __LINE__);
  retuning_is_period_plus(c);
}

void retuning_is_bundle(Compilation& c) {
  c.building_retuning->kind = retuning_bundle;
  c.building_retuning->u.retuning_bundle.actions = c.building_actions;
  resolve_parameters(c, c.building_actions);
}

void retuning_is_case_of_number(Compilation& c, int selector) {
  c.building_retuning->kind = retuning_case;
  c.building_retuning->u.retuning_case.argument =
      make_argument(c, argument_number, selector, nullptr);
  c.building_retuning->u.retuning_case.branches = c.building_branches;
  for (CaseList* branch = c.building_branches; branch != nullptr; branch = branch->next)
    resolve_parameters(c, branch->actions);
}

void retuning_is_case_of_parameter(Compilation& c, const char* selector) {
  c.building_retuning->kind = retuning_case;
  c.building_retuning->u.retuning_case.argument = make_argument(c, argument_parameter, 0, selector);
  c.building_retuning->u.retuning_case.branches = c.building_branches;
  for (CaseList* branch = c.building_branches; branch != nullptr; branch = branch->next)
    resolve_parameters(c, branch->actions);
}

void retuning_is_midi_out(Compilation& c) {
  c.building_retuning->kind = retuning_midi_out;
  c.building_retuning->u.retuning_midi_out.bytes = c.building_bytes;
}

// ---- triggers ----

void set_harmony_reference(Compilation& c, int key_before, const char* name, int key_after) {
  c.building_key_before = key_before;
  c.building_harmony_name = name;
  c.building_key_after = key_after;
}

static void new_harmony_trigger(Compilation& c, TriggerKind kind) {
  c.building_trigger = new_record<TriggerDecl>(c);
  c.building_trigger->kind = kind;
  c.building_trigger->u.trigger_harmony.key_before = c.building_key_before;
  c.building_trigger->u.trigger_harmony.name = c.building_harmony_name;
  c.building_trigger->u.trigger_harmony.key_after = c.building_key_after;
}

void trigger_is_harmony(Compilation& c) { new_harmony_trigger(c, trigger_harmony); }
void trigger_is_harmony_form(Compilation& c) { new_harmony_trigger(c, trigger_harmony_form); }

void trigger_is_key(Compilation& c, const char* name) {
  c.building_trigger = new_record<TriggerDecl>(c);
  c.building_trigger->kind = trigger_key;
  c.building_trigger->u.trigger_key.key = name;
  if (name == nullptr || std::strlen(name) != 1)
    fatal_error(c, kErrorKeyNotOneLetter, name != nullptr ? name : "");
}

void trigger_is_midi_in(Compilation& c) {
  c.building_trigger = new_record<TriggerDecl>(c);
  c.building_trigger->kind = trigger_midi_in;
  c.building_trigger->u.trigger_midi_in.midi_bytes = c.building_bytes;
}

void trigger_is_default(Compilation& c) {
  c.building_trigger = new_record<TriggerDecl>(c);
  c.building_trigger->kind = trigger_default;
}

// ---- lookups and counts ----

IntervalDecl* find_interval(Compilation& c, const char* name, IntervalDecl* list) {
  return find_by_name(c, name, list);
}

ToneDecl* find_tone(Compilation& c, const char* name, ToneDecl* list) {
  if (name == nullptr) return c.nameless_tone;
  return find_by_name(c, name, list);
}

ToneSystemDecl* find_tone_system(Compilation& c, const char* name, ToneSystemDecl* list) {
  return find_by_name(c, name, list);
}
RetuningDecl* find_retuning(Compilation& c, const char* name, RetuningDecl* list) {
  return find_by_name(c, name, list);
}
HarmonyDecl* find_harmony(Compilation& c, const char* name, HarmonyDecl* list) {
  return find_by_name(c, name, list);
}
LogicDecl* find_logic(Compilation& c, const char* name, LogicDecl* list) {
  return find_by_name(c, name, list);
}

int logic_index(Compilation& c, const char* name, LogicDecl* list) {
  int nr = 0;
  for (; list != nullptr; list = list->next, ++nr)
    if (name != nullptr && list->name != nullptr && std::strcmp(list->name, name) == 0) return nr;
  internal_error(c, "get_logik_nummer", __LINE__);
}

int parameter_index(int first_index, const char* wanted_name, ParameterList* nodes) {
  for (; nodes != nullptr; nodes = nodes->next, ++first_index)
    if (wanted_name != nullptr && std::strcmp(nodes->name, wanted_name) == 0) return first_index;
  return -1;
}

int interval_count(IntervalDecl* list) { return length_of(list); }
int tone_count(ToneDecl* list) { return length_of(list); }
int tone_system_count(ToneSystemDecl* list) { return length_of(list); }
int retuning_count(RetuningDecl* list) { return length_of(list); }
int logic_count(LogicDecl* list) { return length_of(list); }
int byte_count(MidiByteList* list) { return length_of(list); }
int parameter_count(ParameterList* list) { return length_of(list); }
int argument_count(ArgumentList* list) { return length_of(list); }
int harmony_count(HarmonyDecl* list) { return length_of(list); }
int instrument_count(InstrumentDecl* list) { return length_of(list); }

}  // namespace kvar
