// Builders of the declaration lists.
//
// The parser's rules make the parts of a declaration (terms, positions,
// parameter names, arguments, actions, branches, keys, rules, triggers) one
// record at a time and keep the lists of them as their values; the builder of
// the declaration itself takes those lists, refuses a duplicate name and
// appends the finished record at the tail of its list. Every record comes
// zero-filled from the syntax arena of the compilation and is never freed
// singly; the arena owns it and releases it as a whole, so nothing here owns
// memory.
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

// Gives a parameter argument of the retuning `u` the index of its name in
// the retuning's parameter list (error 31, naming the retuning, when it has
// none such); a number stays as it is.
void resolve_argument(Compilation& c, const RetuningDecl* u, ArgumentDecl& a) {
  if (a.kind != argument_parameter) return;
  int nr = parameter_index(0, a.u.parameter.parameter_name, u->parameters);
  if (nr < 0)
    fatal_error_at(c, u->line, kErrorUnknownParameterName, a.u.parameter.parameter_name, u->name);
  a.u.parameter.parameter_index = nr;
}

// Resolves the parameter arguments of the calls in `actions` against the
// parameters of the retuning `u`.
void resolve_parameters(Compilation& c, const RetuningDecl* u, ActionList* actions) {
  for (; actions != nullptr; actions = actions->next) {
    if (actions->kind != action_decl_call) continue;
    for (ArgumentList* a = actions->u.action_decl_call.arguments; a != nullptr; a = a->next)
      resolve_argument(c, u, a->argument);
  }
}

// A period of the run-time records holds kMaxKeysPerPeriod keys; a longer
// list of positions would be written past them.
void check_positions(Compilation& c, ToneDecl* positions_text, const char* name, int line) {
  if (length_of(positions_text) > kMaxKeysPerPeriod)
    fatal_error_at(c, line, kErrorValueOutOfRange, name);
}

void new_relative_tone(Compilation& c, const char* name, const char* reference_tone,
                       IntervalTerm* terms, int line) {
  if (find_by_name(c, name, c.tone_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateTone, name);
  ToneDecl* t = new_record<ToneDecl>(c);
  t->name = name;
  t->line = line;
  t->kind = tone_decl_relative;
  t->u.tone_decl_relative.reference_tone = reference_tone;
  t->u.tone_decl_relative.terms = terms;
  append(c, c.tone_decls, t);
}

void new_tone_system(Compilation& c, const char* name, int key, ToneDecl* positions,
                     IntervalTerm* period, int line) {
  if (find_by_name(c, name, c.tone_system_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateToneSystem, name);
  check_positions(c, positions, name, line);
  ToneSystemDecl* s = new_record<ToneSystemDecl>(c);
  s->name = name;
  s->line = line;
  s->key = key;
  s->period = period;
  s->tones = positions;
  append(c, c.tone_system_decls, s);
}

RetuningDecl* new_retuning(Compilation& c, RetuningKind kind) {
  RetuningDecl* u = new_record<RetuningDecl>(c);
  u->kind = kind;
  return u;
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
  c.channels_declared = false;
  c.nameless_tone = nullptr;
}

void create_nameless_tone(Compilation& c) { c.nameless_tone = new_record<ToneDecl>(c); }

// ---- parts of declarations ----

IntervalTerm* new_term(Compilation& c, double factor, const char* name) {
  IntervalTerm* k = new_record<IntervalTerm>(c);
  k->factor = factor;
  k->name = name;
  return k;
}

ToneDecl* new_tone_system_position(Compilation& c, const char* name) {
  ToneDecl* t = new_record<ToneDecl>(c);
  t->name = name;
  return t;
}

ListBuilder<ParameterList> add_parameter(Compilation& c, ListBuilder<ParameterList> parameters,
                                         const char* name, int line) {
  if (find_by_name(c, name, parameters.first) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateParameter, name);
  ParameterList* p = new_record<ParameterList>(c);
  p->name = name;
  return appended(parameters, p);
}

ArgumentList* new_number_argument(Compilation& c, double number) {
  ArgumentList* a = new_record<ArgumentList>(c);
  a->argument = number_argument(to_int(number));
  return a;
}

ArgumentList* new_parameter_argument(Compilation& c, const char* parameter_name) {
  ArgumentList* a = new_record<ArgumentList>(c);
  a->argument = parameter_argument(parameter_name);
  return a;
}

ArgumentDecl number_argument(int number) {
  ArgumentDecl a{};
  a.kind = argument_number;
  a.u.number.value = number;
  return a;
}

ArgumentDecl parameter_argument(const char* parameter_name) {
  ArgumentDecl a{};
  a.kind = argument_parameter;
  a.u.parameter.parameter_index = 0;
  a.u.parameter.parameter_name = parameter_name;
  return a;
}

MidiByteList* new_byte(Compilation& c, int value) {
  MidiByteList* m = new_record<MidiByteList>(c);
  m->midi_bytes = value;
  return m;
}

ActionList* new_call_action(Compilation& c, const char* name, ArgumentList* arguments) {
  ActionList* a = new_record<ActionList>(c);
  a->kind = action_decl_call;
  a->u.action_decl_call.name = name;
  a->u.action_decl_call.arguments = arguments;
  return a;
}

ActionList* new_midi_out_action(Compilation& c, MidiByteList* bytes) {
  ActionList* a = new_record<ActionList>(c);
  a->kind = action_decl_midi_out;
  a->u.action_decl_midi_out.midi_bytes = bytes;
  return a;
}

ToneDecl* new_retuning_position(Compilation& c, const char* reference_tone, IntervalTerm* terms) {
  ToneDecl* t = new_record<ToneDecl>(c);
  t->name = reference_tone;
  t->kind = tone_decl_relative;
  t->u.tone_decl_relative.reference_tone = reference_tone;
  t->u.tone_decl_relative.terms = terms;
  return t;
}

ToneDecl* new_retuning_position_minus(Compilation& c, const char* reference_tone,
                                      IntervalTerm* terms) {
  negate_first_factor(c, terms, "get_new_umstimm_expression_negative", __LINE__);
  return new_retuning_position(c, reference_tone, terms);
}

CaseList* new_case_branch(Compilation& c, int label, ActionList* actions) {
  CaseList* branch = new_record<CaseList>(c);
  branch->case_label = label;
  branch->is_default = 0;
  branch->actions = actions;
  return branch;
}

CaseList* new_default_branch(Compilation& c, ActionList* actions) {
  CaseList* branch = new_record<CaseList>(c);
  branch->case_label = kDefaultCaseLabel;
  branch->is_default = 1;
  branch->actions = actions;
  return branch;
}

HarmonyKey* new_harmony_key(Compilation& c, int key, char star) {
  HarmonyKey* t = new_record<HarmonyKey>(c);
  t->key = key;
  t->star = star;
  return t;
}

RuleDecl* new_rule(Compilation& c, TriggerDecl* trigger, ActionList* actions) {
  RuleDecl* a = new_record<RuleDecl>(c);
  a->trigger = trigger;
  a->action = actions;
  return a;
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

void declare_interval_terms(Compilation& c, const char* name, IntervalTerm* terms, int line) {
  if (find_by_name(c, name, c.interval_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateInterval, name);
  IntervalDecl* i = new_record<IntervalDecl>(c);
  i->name = name;
  i->line = line;
  i->kind = interval_terms;
  i->u.interval_terms.terms = terms;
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

void declare_tone_plus(Compilation& c, const char* name, const char* reference_tone,
                       IntervalTerm* terms, int line) {
  new_relative_tone(c, name, reference_tone, terms, line);
}

void declare_tone_minus(Compilation& c, const char* name, const char* reference_tone,
                        IntervalTerm* terms, int line) {
  negate_first_factor(c, terms, "get_new_ton_komplex_negative", __LINE__);
  new_relative_tone(c, name, reference_tone, terms, line);
}

void declare_tone_system(Compilation& c, const char* name, int key, ToneDecl* positions,
                         IntervalTerm* period, int line) {
  new_tone_system(c, name, key, positions, period, line);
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

void declare_tun_tone_system(Compilation& c, const char* name, const char* tun, int line) {
  declare_scala_tone_system(c, name, tun, nullptr, line);
  find_by_name(c, name, c.tone_system_decls)->scala->anamark = 1;
}

void declare_tone_system_falling(Compilation& c, const char* name, int key, ToneDecl* positions,
                                 IntervalTerm* period, int line) {
  negate_first_factor(c, period, "get_new_tonsystem_negative", __LINE__);
  new_tone_system(c, name, key, positions, period, line);
}

void declare_harmony(Compilation& c, const char* name, HarmonyKey* keys, int reference_key,
                     int line) {
  if (find_by_name(c, name, c.harmony_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateHarmony, name);
  // A harmony becomes a pattern of one entry per key of a period.
  for (HarmonyKey* t = keys; t != nullptr; t = t->next)
    if (t->key < 0 || t->key >= kMaxKeysPerPeriod)
      fatal_error_at(c, line, kErrorValueOutOfRange, name);
  HarmonyDecl* h = new_record<HarmonyDecl>(c);
  h->name = name;
  h->line = line;
  h->keys = keys;
  h->reference_key = reference_key;
  append(c, c.harmony_decls, h);
}

LogicDecl* declare_logic(Compilation& c, const char* name, TriggerDecl* trigger,
                         const char* initial_tuning, int line) {
  if (find_by_name(c, name, c.logic_decls) != nullptr)
    fatal_error_at(c, line, kErrorDuplicateLogic, name);
  LogicDecl* l = new_record<LogicDecl>(c);
  l->name = name;
  l->line = line;
  l->trigger = trigger;
  l->initial_tuning = initial_tuning;
  l->rules = nullptr;
  append(c, c.logic_decls, l);
  return l;
}

void complete_logic(LogicDecl* logic, RuleDecl* rules) { logic->rules = rules; }

void declare_instrument(Compilation& c, int midi_in, int midi_from, int midi_to, int midi_redirect,
                        InstrumentDecl*& list_to_insert, int line) {
  for (InstrumentDecl* i = list_to_insert; i != nullptr; i = i->next)
    if (i->midi_in == midi_in) fatal_error_at(c, line, kErrorDuplicateInstrument, midi_in);
  if (midi_to < midi_from) {
    int h = midi_from;
    midi_from = midi_to;
    midi_to = h;
  }
  auto is_channel = [](int k) { return k >= 1 && k <= 16; };
  if (!is_channel(midi_in)) fatal_error_at(c, line, kErrorBadMidiChannel);
  // Both ends zero: no output range, as in the redirection-only form.
  if (midi_from != 0 || midi_to != 0) {
    if (!is_channel(midi_from) || !is_channel(midi_to))
      fatal_error_at(c, line, kErrorBadMidiChannel);
  }
  if (midi_redirect < 0 || midi_redirect > 16) fatal_error_at(c, line, kErrorBadMidiChannel);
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
}

RetuningDecl* anchor_retuning(Compilation& c, ArgumentDecl argument) {
  RetuningDecl* u = new_retuning(c, retuning_anchor_absolute);
  u->u.retuning_anchor_absolute.argument = argument;
  return u;
}

RetuningDecl* relative_anchor_retuning(Compilation& c, ArgumentDecl argument, char sign) {
  RetuningDecl* u = new_retuning(c, retuning_anchor_relative);
  u->u.retuning_anchor_relative.argument = argument;
  u->u.retuning_anchor_relative.operation = sign;
  return u;
}

RetuningDecl* width_retuning(Compilation& c, ArgumentDecl argument) {
  RetuningDecl* u = new_retuning(c, retuning_width_absolute);
  u->u.retuning_width_absolute.argument = argument;
  return u;
}

RetuningDecl* relative_width_retuning(Compilation& c, ArgumentDecl argument, char sign) {
  RetuningDecl* u = new_retuning(c, retuning_width_relative);
  u->u.retuning_width_relative.argument = argument;
  u->u.retuning_width_relative.operation = sign;
  return u;
}

RetuningDecl* tones_retuning(Compilation& c, ToneDecl* positions) {
  RetuningDecl* u = new_retuning(c, retuning_tones_changed);
  u->u.retuning_tones_changed.tones = positions;
  return u;
}

RetuningDecl* period_retuning(Compilation& c, IntervalTerm* period) {
  RetuningDecl* u = new_retuning(c, retuning_period_absolute);
  u->u.retuning_period_absolute.terms = period;
  return u;
}

RetuningDecl* falling_period_retuning(Compilation& c, IntervalTerm* period) {
  negate_first_factor(c, period, "get_umstimmung_wiederholung_abs_negative", __LINE__);
  return period_retuning(c, period);
}

RetuningDecl* period_plus_retuning(Compilation& c, IntervalTerm* interval) {
  RetuningDecl* u = new_retuning(c, retuning_period_relative);
  u->u.retuning_period_relative.terms = interval;
  return u;
}

RetuningDecl* period_minus_retuning(Compilation& c, IntervalTerm* interval) {
  negate_first_factor(c, interval, "get_umstimmung_wiederholung_rel_negative", __LINE__);
  return period_plus_retuning(c, interval);
}

RetuningDecl* bundle_retuning(Compilation& c, ActionList* actions) {
  RetuningDecl* u = new_retuning(c, retuning_bundle);
  u->u.retuning_bundle.actions = actions;
  return u;
}

RetuningDecl* case_retuning(Compilation& c, ArgumentDecl selector, CaseList* branches) {
  RetuningDecl* u = new_retuning(c, retuning_case);
  u->u.retuning_case.argument = selector;
  u->u.retuning_case.branches = branches;
  return u;
}

RetuningDecl* midi_out_retuning(Compilation& c, MidiByteList* bytes) {
  RetuningDecl* u = new_retuning(c, retuning_midi_out);
  u->u.retuning_midi_out.bytes = bytes;
  return u;
}

// The body's parameter names are resolved only here, once the retuning has
// its name and parameters; the grammar reduces the declaration directly
// after its body, so the errors come at the same token as from the body.
void declare_retuning(Compilation& c, const char* name, int line, ParameterList* parameters,
                      RetuningDecl* body) {
  body->name = name;
  body->line = line;
  body->parameters = parameters;
  switch (body->kind) {
    case retuning_anchor_absolute:
      resolve_argument(c, body, body->u.retuning_anchor_absolute.argument);
      break;
    case retuning_anchor_relative:
      resolve_argument(c, body, body->u.retuning_anchor_relative.argument);
      break;
    case retuning_width_absolute:
      resolve_argument(c, body, body->u.retuning_width_absolute.argument);
      break;
    case retuning_width_relative:
      resolve_argument(c, body, body->u.retuning_width_relative.argument);
      break;
    case retuning_tones_changed:
      check_positions(c, body->u.retuning_tones_changed.tones, name, line);
      break;
    case retuning_bundle:
      resolve_parameters(c, body, body->u.retuning_bundle.actions);
      break;
    case retuning_case:
      resolve_argument(c, body, body->u.retuning_case.argument);
      for (CaseList* branch = body->u.retuning_case.branches; branch != nullptr;
           branch = branch->next)
        resolve_parameters(c, body, branch->actions);
      break;
    case retuning_period_absolute:
    case retuning_period_relative:
    case retuning_midi_out:
      break;
  }
  append(c, c.retuning_decls, body);
}

// ---- triggers ----

TriggerDecl* harmony_reference(Compilation& c, int key_before, const char* name, int key_after) {
  TriggerDecl* t = new_record<TriggerDecl>(c);
  t->kind = trigger_harmony;
  t->u.trigger_harmony.key_before = key_before;
  t->u.trigger_harmony.name = name;
  t->u.trigger_harmony.key_after = key_after;
  return t;
}

TriggerDecl* harmony_trigger(TriggerDecl* reference, TriggerKind kind) {
  reference->kind = kind;
  return reference;
}

TriggerDecl* key_trigger(Compilation& c, const char* name, int line) {
  TriggerDecl* t = new_record<TriggerDecl>(c);
  t->kind = trigger_key;
  t->u.trigger_key.key = name;
  if (name == nullptr || std::strlen(name) != 1)
    fatal_error_at(c, line, kErrorKeyNotOneLetter, name != nullptr ? name : "");
  return t;
}

TriggerDecl* midi_in_trigger(Compilation& c, MidiByteList* bytes) {
  TriggerDecl* t = new_record<TriggerDecl>(c);
  t->kind = trigger_midi_in;
  t->u.trigger_midi_in.midi_bytes = bytes;
  return t;
}

TriggerDecl* default_trigger(Compilation& c) {
  TriggerDecl* t = new_record<TriggerDecl>(c);
  t->kind = trigger_default;
  return t;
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

}  // namespace kvar
