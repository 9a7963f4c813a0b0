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
T* new_record() {
  void* p = xmalloc(sizeof(T));
  std::memset(p, 0, sizeof(T));
  return static_cast<T*>(p);
}

// Links `element` at the tail of the list whose head is `head`. The tail of
// the last append is taken when it is still the tail of this same list.
template <class T>
void append(T*& head, T* element) {
  AppendCache& last_append = compilation().append_caches[std::type_index(typeid(T))];
  T** walk = &head;
  if (head != nullptr && last_append.head_address == &head && last_append.head == head &&
      last_append.generation == syntax_arena_generation() &&
      static_cast<T*>(last_append.tail)->next == nullptr) {
    walk = &static_cast<T*>(last_append.tail)->next;
  } else {
    while (*walk != nullptr) walk = &(*walk)->next;
  }
  *walk = element;
  T* tail = element;
  while (tail->next != nullptr) tail = tail->next;
  last_append = {syntax_arena_generation(), &head, head, tail};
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
T* find_by_name(const char* name, T* list) {
  if (name == nullptr || list == nullptr) return nullptr;
  std::shared_ptr<void>& slot = compilation().name_indexes[std::type_index(typeid(T))];
  if (slot == nullptr) slot = std::make_shared<NameIndex<T>>();
  NameIndex<T>& index = *static_cast<NameIndex<T>*>(slot.get());
  try {
    if (index.head != list || index.generation != syntax_arena_generation()) {
      T* walk = list;
      for (int n = 0; walk != nullptr && n < kDirectSearch; walk = walk->next, ++n)
        if (walk->name != nullptr && std::strcmp(walk->name, name) == 0) return walk;
      if (walk == nullptr) return nullptr;
      index.first.clear();
      index.generation = syntax_arena_generation();
      index.head = list;
      index.last = nullptr;
    }
    for (T* e = index.last ? index.last->next : list; e != nullptr; e = e->next) {
      if (e->name != nullptr) index.first.emplace(e->name, e);
      index.last = e;
    }
  } catch (const std::bad_alloc&) {
    index.head = nullptr;
    fatal_error(kErrorOutOfMemory);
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

[[noreturn]] void internal_error(const char* where, int line) {
  fatal_error(kErrorInternal, where, line);
}

// The '-' written before a whole interval expression applies to its first term
// only; the others carry their own signs.
void negate_first_factor(IntervalTerm* list, const char* where, int line) {
  if (list == nullptr) internal_error(where, line);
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
ArgumentDecl make_argument(ArgumentKind kind, int number, const char* parameter_name) {
  ArgumentDecl a{};
  a.kind = kind;
  if (kind == argument_number) {
    a.u.number.value = number;
  } else {
    int nr = parameter_index(0, parameter_name, compilation().building_retuning->parameters);
    if (nr < 0)
      fatal_error_at(compilation().building_retuning->line, kErrorUnknownParameterName,
                     parameter_name, compilation().building_retuning->name);
    a.u.parameter.parameter_index = nr;
    a.u.parameter.parameter_name = parameter_name;
  }
  return a;
}

// Gives the parameter arguments of the calls in `actions` the index of their
// name in the parameter list of the retuning being read.
void resolve_parameters(ActionList* actions) {
  for (; actions != nullptr; actions = actions->next) {
    if (actions->kind != action_decl_call) continue;
    for (ArgumentList* a = actions->u.action_decl_call.arguments; a != nullptr; a = a->next) {
      if (a->argument.kind != argument_parameter) continue;
      int nr = parameter_index(0, a->argument.u.parameter.parameter_name,
                               compilation().building_retuning->parameters);
      if (nr < 0)
        fatal_error_at(compilation().building_retuning->line, kErrorUnknownParameterName,
                       a->argument.u.parameter.parameter_name,
                       compilation().building_retuning->name);
      a->argument.u.parameter.parameter_index = nr;
    }
  }
}

// A period of the run-time records holds kMaxKeysPerPeriod keys; a longer
// list of positions would be written past them.
void check_positions(ToneDecl* positions_text, const char* name, int line) {
  if (length_of(positions_text) > kMaxKeysPerPeriod)
    fatal_error_at(line, kErrorValueOutOfRange, name);
}

ToneDecl* new_retuning_position(const char* reference_tone) {
  ToneDecl* t = new_record<ToneDecl>();
  t->name = reference_tone;
  t->kind = tone_decl_relative;
  t->u.tone_decl_relative.reference_tone = reference_tone;
  t->u.tone_decl_relative.terms = nullptr;
  return t;
}

void new_relative_tone(const char* name, const char* reference_tone, int line) {
  if (find_by_name(name, compilation().tone_decls) != nullptr)
    fatal_error_at(line, kErrorDuplicateTone, name);
  ToneDecl* t = new_record<ToneDecl>();
  t->name = name;
  t->line = line;
  t->kind = tone_decl_relative;
  t->u.tone_decl_relative.reference_tone = reference_tone;
  t->u.tone_decl_relative.terms = compilation().building_terms;
  append(compilation().tone_decls, t);
}

void new_tone_system(const char* name, int key, int line) {
  if (find_by_name(name, compilation().tone_system_decls) != nullptr)
    fatal_error_at(line, kErrorDuplicateToneSystem, name);
  check_positions(compilation().building_positions, name, line);
  ToneSystemDecl* s = new_record<ToneSystemDecl>();
  s->name = name;
  s->line = line;
  s->key = key;
  s->period = compilation().building_terms;
  s->tones = compilation().building_positions;
  append(compilation().tone_system_decls, s);
}

}  // namespace

void clear_declarations() {
  compilation().interval_decls = nullptr;
  compilation().tone_decls = nullptr;
  compilation().tone_system_decls = nullptr;
  compilation().retuning_decls = nullptr;
  compilation().harmony_decls = nullptr;
  compilation().logic_decls = nullptr;
  compilation().instrument_decls = nullptr;
  compilation().config_instrument_decls = nullptr;
  compilation().building_terms = nullptr;
  compilation().building_positions = nullptr;
  compilation().building_parameters = nullptr;
  compilation().building_arguments = nullptr;
  compilation().building_bytes = nullptr;
  compilation().building_actions = nullptr;
  compilation().building_retuning = nullptr;
  compilation().building_retuning_tones = nullptr;
  compilation().building_branches = nullptr;
  compilation().building_keys = nullptr;
  compilation().building_key_before = -1;
  compilation().building_harmony_name = nullptr;
  compilation().building_key_after = -1;
  compilation().building_trigger = nullptr;
  compilation().building_rules = nullptr;
  compilation().nameless_tone = nullptr;
}

void create_nameless_tone() { compilation().nameless_tone = new_record<ToneDecl>(); }

void begin_terms() { compilation().building_terms = nullptr; }
void begin_positions() { compilation().building_positions = nullptr; }
void begin_parameters() { compilation().building_parameters = nullptr; }
void begin_arguments() { compilation().building_arguments = nullptr; }
void begin_bytes() { compilation().building_bytes = nullptr; }
void begin_actions() { compilation().building_actions = nullptr; }
void begin_retuning_tones() { compilation().building_retuning_tones = nullptr; }
void begin_branches() { compilation().building_branches = nullptr; }
void begin_keys() { compilation().building_keys = nullptr; }
void begin_trigger() { compilation().building_trigger = nullptr; }
void begin_rules() { compilation().building_rules = nullptr; }

IntervalTerm* built_terms() { return compilation().building_terms; }
ParameterList* built_parameters() { return compilation().building_parameters; }
ArgumentList* built_arguments() { return compilation().building_arguments; }
MidiByteList* built_bytes() { return compilation().building_bytes; }
ActionList* built_actions() { return compilation().building_actions; }
TriggerDecl* built_trigger() { return compilation().building_trigger; }
RuleDecl* built_rules() { return compilation().building_rules; }

// ---- builder lists ----

void add_term(double f, const char* name) {
  IntervalTerm* k = new_record<IntervalTerm>();
  k->factor = f;
  k->name = name;
  append(compilation().building_terms, k);
}

void add_tone_system_position(const char* name) {
  ToneDecl* t = new_record<ToneDecl>();
  t->name = name;
  append(compilation().building_positions, t);
}

void add_parameter(const char* name) {
  if (find_by_name(name, compilation().building_parameters) != nullptr)
    fatal_error(kErrorDuplicateParameter, name);
  ParameterList* p = new_record<ParameterList>();
  p->name = name;
  append(compilation().building_parameters, p);
}

void add_number_argument(double number) {
  ArgumentList* a = new_record<ArgumentList>();
  a->argument.kind = argument_number;
  a->argument.u.number.value = to_int(number);
  append(compilation().building_arguments, a);
}

void add_parameter_argument(const char* parameter_name) {
  ArgumentList* a = new_record<ArgumentList>();
  a->argument.kind = argument_parameter;
  a->argument.u.parameter.parameter_index = 0;
  a->argument.u.parameter.parameter_name = parameter_name;
  append(compilation().building_arguments, a);
}

void add_byte(int value) {
  MidiByteList* m = new_record<MidiByteList>();
  m->midi_bytes = value;
  append(compilation().building_bytes, m);
}

void add_call_action(const char* name) {
  ActionList* a = new_record<ActionList>();
  a->kind = action_decl_call;
  a->u.action_decl_call.name = name;
  a->u.action_decl_call.arguments = compilation().building_arguments;
  append(compilation().building_actions, a);
}

void add_midi_out_action() {
  ActionList* a = new_record<ActionList>();
  a->kind = action_decl_midi_out;
  a->u.action_decl_midi_out.midi_bytes = compilation().building_bytes;
  append(compilation().building_actions, a);
}

void add_retuning_tone(const char* reference_tone) {
  append(compilation().building_retuning_tones, new_retuning_position(reference_tone));
}

void add_retuning_tone_plus(const char* reference_tone) {
  ToneDecl* t = new_retuning_position(reference_tone);
  t->u.tone_decl_relative.terms = compilation().building_terms;
  append(compilation().building_retuning_tones, t);
}

void add_retuning_tone_minus(const char* reference_tone) {
  negate_first_factor(compilation().building_terms, "get_new_umstimm_expression_negative",
                      __LINE__);
  add_retuning_tone_plus(reference_tone);
}

void add_case_branch(int konstante) {
  CaseList* c = new_record<CaseList>();
  c->case_label = konstante;
  c->is_default = 0;
  c->actions = compilation().building_actions;
  append(compilation().building_branches, c);
}

void add_default_branch() {
  CaseList* c = new_record<CaseList>();
  c->case_label = kDefaultCaseLabel;
  c->is_default = 1;
  c->actions = compilation().building_actions;
  append(compilation().building_branches, c);
}

void add_harmony_key(int key, char star) {
  HarmonyKey* t = new_record<HarmonyKey>();
  t->key = key;
  t->star = star;
  append(compilation().building_keys, t);
}

void add_rule() {
  RuleDecl* a = new_record<RuleDecl>();
  a->trigger = compilation().building_trigger;
  a->action = compilation().building_actions;
  append(compilation().building_rules, a);
}

// ---- declarations ----

void declare_interval(const char* name, double value, int line) {
  if (find_by_name(name, compilation().interval_decls) != nullptr)
    fatal_error_at(line, kErrorDuplicateInterval, name);
  if (!(std::fabs(value) >= 0.001)) fatal_error_at(line, kErrorBadInterval, name);
  IntervalDecl* i = new_record<IntervalDecl>();
  i->name = name;
  i->line = line;
  i->kind = interval_absolute;
  i->u.interval_absolute.ratio = value;
  append(compilation().interval_decls, i);
}

void declare_interval_terms(const char* name, int line) {
  if (find_by_name(name, compilation().interval_decls) != nullptr)
    fatal_error_at(line, kErrorDuplicateInterval, name);
  IntervalDecl* i = new_record<IntervalDecl>();
  i->name = name;
  i->line = line;
  i->kind = interval_terms;
  i->u.interval_terms.terms = compilation().building_terms;
  append(compilation().interval_decls, i);
}

void declare_tone(const char* name, double value, int line) {
  if (find_by_name(name, compilation().tone_decls) != nullptr)
    fatal_error_at(line, kErrorDuplicateTone, name);
  ToneDecl* t = new_record<ToneDecl>();
  t->name = name;
  t->line = line;
  t->kind = tone_decl_absolute;
  t->u.tone_decl_absolute.frequency = value;
  append(compilation().tone_decls, t);
}

void declare_tone_plus(const char* name, const char* reference_tone, int line) {
  new_relative_tone(name, reference_tone, line);
}

void declare_tone_minus(const char* name, const char* reference_tone, int line) {
  negate_first_factor(compilation().building_terms, "get_new_ton_komplex_negative", __LINE__);
  new_relative_tone(name, reference_tone, line);
}

void declare_tone_system(const char* name, int key, int line) { new_tone_system(name, key, line); }

void declare_scala_tone_system(const char* name, const char* scl, const char* kbm, int line) {
  if (find_by_name(name, compilation().tone_system_decls) != nullptr)
    fatal_error_at(line, kErrorDuplicateToneSystem, name);
  ToneSystemDecl* s = new_record<ToneSystemDecl>();
  s->name = name;
  s->line = line;
  s->key = 60;
  s->scala = new_record<ScalaToneSystem>();
  s->scala->scl_file = scl;
  s->scala->kbm_file = kbm;
  append(compilation().tone_system_decls, s);
}

void declare_tone_system_falling(const char* name, int key, int line) {
  negate_first_factor(compilation().building_terms, "get_new_tonsystem_negative", __LINE__);
  new_tone_system(name, key, line);
}

void declare_harmony(const char* name, int reference_key, int line) {
  if (find_by_name(name, compilation().harmony_decls) != nullptr)
    fatal_error_at(line, kErrorDuplicateHarmony, name);
  // A harmony becomes a pattern of one entry per key of a period.
  for (HarmonyKey* t = compilation().building_keys; t != nullptr; t = t->next)
    if (t->key < 0 || t->key >= kMaxKeysPerPeriod)
      fatal_error_at(line, kErrorValueOutOfRange, name);
  HarmonyDecl* h = new_record<HarmonyDecl>();
  h->name = name;
  h->line = line;
  h->keys = compilation().building_keys;
  h->reference_key = reference_key;
  append(compilation().harmony_decls, h);
}

void declare_logic(const char* name, const char* initial_tuning, int line) {
  if (find_by_name(name, compilation().logic_decls) != nullptr)
    fatal_error_at(line, kErrorDuplicateLogic, name);
  LogicDecl* l = new_record<LogicDecl>();
  l->name = name;
  l->line = line;
  l->trigger = compilation().building_trigger;
  l->initial_tuning = initial_tuning;
  l->rules = nullptr;
  append(compilation().logic_decls, l);
}

// Found by its name through the index rather than by walking to the end of
// the list, which made a program of n logics take n^2 / 2 steps.
void complete_logic(const char* name) {
  LogicDecl* l = name != nullptr ? find_by_name(name, compilation().logic_decls) : nullptr;
  if (l == nullptr) internal_error("vervollstaendige_logik", __LINE__);
  l->rules = compilation().building_rules;
}

void declare_instrument(int midi_in, int midi_from, int midi_to, int midi_redirect,
                        InstrumentDecl*& list_to_insert) {
  for (InstrumentDecl* i = list_to_insert; i != nullptr; i = i->next)
    if (i->midi_in == midi_in) fatal_error(kErrorDuplicateInstrument, midi_in);
  if (midi_to < midi_from) {
    int h = midi_from;
    midi_from = midi_to;
    midi_to = h;
  }
  auto kanal = [](int k) { return k >= 1 && k <= 16; };
  if (!kanal(midi_in)) fatal_error(kErrorBadMidiChannel);
  // Both ends zero: no output range, as in the redirection-only form.
  if (midi_from != 0 || midi_to != 0) {
    if (!kanal(midi_from) || !kanal(midi_to)) fatal_error(kErrorBadMidiChannel);
  }
  if (midi_redirect < 0 || midi_redirect > 16) fatal_error(kErrorBadMidiChannel);
  InstrumentDecl* new_instrument = new_record<InstrumentDecl>();
  new_instrument->midi_in = midi_in;
  new_instrument->midi_from = midi_from;
  new_instrument->midi_to = midi_to;
  new_instrument->midi_redirect = midi_redirect;
  append(list_to_insert, new_instrument);
}

// ---- retunings ----

void begin_retuning(const char* name, int line) {
  if (find_by_name(name, compilation().retuning_decls) != nullptr)
    fatal_error_at(line, kErrorDuplicateRetuning, name);
  compilation().building_retuning = new_record<RetuningDecl>();
  compilation().building_retuning->name = name;
  compilation().building_retuning->line = line;
  compilation().building_retuning->parameters = nullptr;
  compilation().building_retuning->next = nullptr;
}

void take_retuning_parameters() {
  compilation().building_retuning->parameters = compilation().building_parameters;
}

void declare_retuning() { append(compilation().retuning_decls, compilation().building_retuning); }

void retuning_is_anchor_absolute(ArgumentKind argument, int number, const char* parameter) {
  compilation().building_retuning->kind = retuning_anchor_absolute;
  compilation().building_retuning->u.retuning_anchor_absolute.argument =
      make_argument(argument, number, parameter);
}

void retuning_is_anchor_relative(ArgumentKind argument, int number, const char* parameter,
                                 char sign) {
  compilation().building_retuning->kind = retuning_anchor_relative;
  compilation().building_retuning->u.retuning_anchor_relative.argument =
      make_argument(argument, number, parameter);
  compilation().building_retuning->u.retuning_anchor_relative.operation = sign;
}

void retuning_is_width_absolute(ArgumentKind argument, int number, const char* parameter) {
  compilation().building_retuning->kind = retuning_width_absolute;
  compilation().building_retuning->u.retuning_width_absolute.argument =
      make_argument(argument, number, parameter);
}

void retuning_is_width_relative(ArgumentKind argument, int number, const char* parameter,
                                char sign) {
  compilation().building_retuning->kind = retuning_width_relative;
  compilation().building_retuning->u.retuning_width_relative.argument =
      make_argument(argument, number, parameter);
  compilation().building_retuning->u.retuning_width_relative.operation = sign;
}

void retuning_is_tones_changed() {
  check_positions(compilation().building_retuning_tones, compilation().building_retuning->name,
                  compilation().building_retuning->line);
  compilation().building_retuning->kind = retuning_tones_changed;
  compilation().building_retuning->u.retuning_tones_changed.tones =
      compilation().building_retuning_tones;
}

void retuning_is_period_absolute() {
  compilation().building_retuning->kind = retuning_period_absolute;
  compilation().building_retuning->u.retuning_period_absolute.terms = compilation().building_terms;
}

void retuning_is_period_absolute_falling() {
  negate_first_factor(compilation().building_terms, "get_umstimmung_wiederholung_abs_negative",
                      __LINE__);
  retuning_is_period_absolute();
}

void retuning_is_period_plus() {
  compilation().building_retuning->kind = retuning_period_relative;
  compilation().building_retuning->u.retuning_period_relative.terms = compilation().building_terms;
}

void retuning_is_period_minus() {
  negate_first_factor(compilation().building_terms, "get_umstimmung_wiederholung_rel_negative",
                      __LINE__);
  retuning_is_period_plus();
}

void retuning_is_bundle() {
  compilation().building_retuning->kind = retuning_bundle;
  compilation().building_retuning->u.retuning_bundle.actions = compilation().building_actions;
  resolve_parameters(compilation().building_actions);
}

void retuning_is_case_of_number(int selector) {
  compilation().building_retuning->kind = retuning_case;
  compilation().building_retuning->u.retuning_case.argument =
      make_argument(argument_number, selector, nullptr);
  compilation().building_retuning->u.retuning_case.branches = compilation().building_branches;
  for (CaseList* c = compilation().building_branches; c != nullptr; c = c->next)
    resolve_parameters(c->actions);
}

void retuning_is_case_of_parameter(const char* selector) {
  compilation().building_retuning->kind = retuning_case;
  compilation().building_retuning->u.retuning_case.argument =
      make_argument(argument_parameter, 0, selector);
  compilation().building_retuning->u.retuning_case.branches = compilation().building_branches;
  for (CaseList* c = compilation().building_branches; c != nullptr; c = c->next)
    resolve_parameters(c->actions);
}

void retuning_is_midi_out() {
  compilation().building_retuning->kind = retuning_midi_out;
  compilation().building_retuning->u.retuning_midi_out.bytes = compilation().building_bytes;
}

// ---- triggers ----

void set_harmony_reference(int key_before, const char* name, int key_after) {
  compilation().building_key_before = key_before;
  compilation().building_harmony_name = name;
  compilation().building_key_after = key_after;
}

static void new_harmony_trigger(TriggerKind kind) {
  compilation().building_trigger = new_record<TriggerDecl>();
  compilation().building_trigger->kind = kind;
  compilation().building_trigger->u.trigger_harmony.key_before = compilation().building_key_before;
  compilation().building_trigger->u.trigger_harmony.name = compilation().building_harmony_name;
  compilation().building_trigger->u.trigger_harmony.key_after = compilation().building_key_after;
}

void trigger_is_harmony() { new_harmony_trigger(trigger_harmony); }
void trigger_is_harmony_form() { new_harmony_trigger(trigger_harmony_form); }

void trigger_is_key(const char* name) {
  compilation().building_trigger = new_record<TriggerDecl>();
  compilation().building_trigger->kind = trigger_key;
  compilation().building_trigger->u.trigger_key.key = name;
  if (name == nullptr || std::strlen(name) != 1)
    fatal_error(kErrorKeyNotOneLetter, name != nullptr ? name : "");
}

void trigger_is_midi_in() {
  compilation().building_trigger = new_record<TriggerDecl>();
  compilation().building_trigger->kind = trigger_midi_in;
  compilation().building_trigger->u.trigger_midi_in.midi_bytes = compilation().building_bytes;
}

void trigger_is_default() {
  compilation().building_trigger = new_record<TriggerDecl>();
  compilation().building_trigger->kind = trigger_default;
}

// ---- lookups and counts ----

IntervalDecl* find_interval(const char* name, IntervalDecl* list) {
  return find_by_name(name, list);
}

ToneDecl* find_tone(const char* name, ToneDecl* list) {
  if (name == nullptr) return compilation().nameless_tone;
  return find_by_name(name, list);
}

ToneSystemDecl* find_tone_system(const char* name, ToneSystemDecl* list) {
  return find_by_name(name, list);
}
RetuningDecl* find_retuning(const char* name, RetuningDecl* list) {
  return find_by_name(name, list);
}
HarmonyDecl* find_harmony(const char* name, HarmonyDecl* list) { return find_by_name(name, list); }
LogicDecl* find_logic(const char* name, LogicDecl* list) { return find_by_name(name, list); }

int logic_index(const char* name, LogicDecl* list) {
  int nr = 0;
  for (; list != nullptr; list = list->next, ++nr)
    if (name != nullptr && list->name != nullptr && std::strcmp(list->name, name) == 0) return nr;
  internal_error("get_logik_nummer", __LINE__);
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
