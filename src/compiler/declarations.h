// Declaration model of a compiled tuning program and the builders that fill it.
//
// A tuning program compiles into singly linked lists of plain records, one list
// per kind of declaration, reachable from the list heads of the compilation.
// The parser never builds records itself: its rules call the builders, which
// make the parts of a declaration in the syntax arena and hand them back as
// the rules' values; once the declaration is complete, its builder allocates
// its record, refuses a duplicate name and appends the record at the tail of
// its list, so every list is in source order. Names are never copied:
// records point at the identifier texts the lexer left in the arena. Lookups
// compare names exactly (the lexer has already upper-cased them).
//
// Integer fields are plain `int`: the values come from 16-bit tokens, but
// keeping them wider means no negation or sum of them can wrap.
#pragma once

namespace kvar {

class Compilation;

enum IntervalKind { interval_absolute = 0, interval_terms = 1 };
enum ToneKind { tone_decl_absolute = 0, tone_decl_relative = 1 };
enum ArgumentKind { argument_number = 0, argument_parameter = 1 };
enum ActionDeclKind { action_decl_midi_out = 0, action_decl_call = 1 };
enum RetuningKind {
  retuning_anchor_absolute = 0,
  retuning_anchor_relative = 1,
  retuning_width_absolute = 2,
  retuning_width_relative = 3,
  retuning_tones_changed = 4,
  retuning_period_absolute = 5,
  retuning_period_relative = 6,
  retuning_bundle = 7,
  retuning_case = 8,
  retuning_midi_out = 9
};
enum TriggerKind {
  trigger_harmony = 0,
  trigger_harmony_form = 1,
  trigger_key = 2,
  trigger_midi_in = 3,
  trigger_default = 4
};

// The number of keys of one period that the run-time records hold; tone systems,
// tone-changing retunings and harmonies are refused beyond it (error 49).
constexpr int kMaxKeysPerPeriod = 72;

// The label stored in the default (ANSONSTEN) branch of a case retuning.
constexpr int kDefaultCaseLabel = -16960;

// One term of an interval expression: the named interval raised to `factor`.
struct IntervalTerm {
  double factor;
  const char* name;
  IntervalTerm* next;
};

struct IntervalDecl {
  const char* name;
  int line;  // the line of the declaration, 0 when not known
  kvar::IntervalKind kind;
  union {
    struct {
      double ratio;  // frequency ratio
    } interval_absolute;
    struct {
      kvar::IntervalTerm* terms;
    } interval_terms;
  } u;
  IntervalDecl* next;
};

// A tone; also a position of a tone system (only `name` used, none for an
// empty position) and a position of a tone-changing retuning (`tone_decl_relative`
// with `name` == `reference_tone`: a tone name or "@", and the terms to apply).
struct ToneDecl {
  const char* name;
  int line;  // the line of a declared tone, 0 when not known or a position
  kvar::ToneKind kind;
  union {
    struct {
      double frequency;  // frequency in Hz
    } tone_decl_absolute;
    struct {
      const char* reference_tone;
      kvar::IntervalTerm* terms;  // none for a plain alias
    } tone_decl_relative;
  } u;
  ToneDecl* next;
};

// A tone system taken from Scala files (SCALA <scale> [KBM <mapping>]) or
// an AnaMark tuning (TUN <tuning>). The compiler keeps the names as
// written; whoever compiles (the driver) reads the files after the parse,
// before the table generator, and fills in the tuning: the anchor goes to
// the tone system's key, the rest here.
struct ScalaToneSystem {
  const char* scl_file;  // as written (for TUN the AnaMark file)
  const char* kbm_file;  // as written; none: the mapping beside the scale, or the default
  int anamark;           // set for TUN: scl_file names an AnaMark tuning (.tun)
  int loaded;            // set once the fields below hold the tuning
  int width;             // places, 1..72
  double hz[72];         // frequency of each place from the anchor; 0: no tone
  double period_cents;   // rise from one period to the next
  const char* source;    // the files read, for the tone-system tables
};

struct ToneSystemDecl {
  const char* name;
  int line;  // the line of the declaration, 0 when not known
  int key;   // anchor key
  kvar::IntervalTerm* period;
  kvar::ToneDecl* tones;
  ToneSystemDecl* next;
  ScalaToneSystem* scala;  // none for a tone system of declared tones
};

struct ArgumentDecl {
  kvar::ArgumentKind kind;
  union {
    struct {
      int value;
    } number;
    struct {
      int parameter_index;
      const char* parameter_name;
    } parameter;
  } u;
};

struct ArgumentList {
  kvar::ArgumentDecl argument;
  ArgumentList* next;
};

struct ParameterList {
  const char* name;
  ParameterList* next;
};

struct MidiByteList {
  int midi_bytes;
  MidiByteList* next;
};

struct ActionList {
  kvar::ActionDeclKind kind;
  union {
    struct {
      kvar::MidiByteList* midi_bytes;
    } action_decl_midi_out;
    struct {
      const char* name;               // called retuning, tone system or logic
      kvar::ArgumentList* arguments;  // none without arguments
    } action_decl_call;
  } u;
  ActionList* next;
};

struct CaseList {
  int case_label;
  char is_default;
  kvar::ActionList* actions;
  CaseList* next;
};

struct RetuningDecl {
  const char* name;
  int line;                         // the line of the declaration, 0 when not known
  kvar::ParameterList* parameters;  // none without parameters
  kvar::RetuningKind kind;
  union {
    struct {
      kvar::ArgumentDecl argument;
    } retuning_anchor_absolute;
    struct {
      kvar::ArgumentDecl argument;
      char operation;  // '+' or '-'
    } retuning_anchor_relative;
    struct {
      kvar::ArgumentDecl argument;
    } retuning_width_absolute;
    struct {
      kvar::ArgumentDecl argument;
      char operation;  // '+', '-', '*' or '/'
    } retuning_width_relative;
    struct {
      kvar::ToneDecl* tones;
    } retuning_tones_changed;
    struct {
      kvar::IntervalTerm* terms;
    } retuning_period_absolute;
    struct {
      kvar::IntervalTerm* terms;
    } retuning_period_relative;
    struct {
      kvar::ActionList* actions;
    } retuning_bundle;
    struct {
      kvar::ArgumentDecl argument;  // the selector
      kvar::CaseList* branches;
    } retuning_case;
    struct {
      kvar::MidiByteList* bytes;
    } retuning_midi_out;
  } u;
  RetuningDecl* next;
};

// One key of a harmony. (A C++ record cannot carry a field of its own name,
// so the record of a key is `harmonie_taste` and its key number `key`.)
struct HarmonyKey {
  int key;
  char star;  // '+' plain key, '*' starred key
  HarmonyKey* next;
};

struct HarmonyDecl {
  const char* name;
  int line;  // the line of the declaration, 0 when not known
  kvar::HarmonyKey* keys;
  int reference_key;  // -1 when absent
  HarmonyDecl* next;
};

struct TriggerDecl {
  kvar::TriggerKind kind;
  union {
    // trigger_harmony and trigger_harmony_form; -1 for an absent key,
    // `key_before` -2 marks a trigger that can never fire (set by the check)
    struct {
      int key_before;
      const char* name;
      int key_after;
    } trigger_harmony;
    struct {
      const char* key;  // exactly one character
    } trigger_key;
    struct {
      kvar::MidiByteList* midi_bytes;
    } trigger_midi_in;
  } u;
};

struct RuleDecl {
  kvar::TriggerDecl* trigger;
  kvar::ActionList* action;
  RuleDecl* next;
};

struct LogicDecl {
  const char* name;
  int line;  // the line of the declaration, 0 when not known
  kvar::TriggerDecl* trigger;
  const char* initial_tuning;  // none without initial tuning
  kvar::RuleDecl* rules;
  LogicDecl* next;
};

struct InstrumentDecl {
  int midi_in;
  int midi_from;
  int midi_to;
  int midi_redirect;  // 0 for no redirection
  InstrumentDecl* next;
};

// A list being read: its first and last record, so that the grammar's
// left-recursive rules append each element in one step. The grammar keeps it
// as a rule's value while the list grows and hands `first` to the
// declaration the list belongs to. Both none for an empty list. It owns
// nothing: the records belong to the syntax arena they came from.
template <class T>
struct ListBuilder {
  T* first;
  T* last;
};

// The list of one record.
template <class T>
ListBuilder<T> list_of(T* element) {
  return {element, element};
}

// `list` with `element` (a single record, next none) linked at its end.
template <class T>
ListBuilder<T> appended(ListBuilder<T> list, T* element) {
  if (list.last != nullptr)
    list.last->next = element;
  else
    list.first = element;
  list.last = element;
  return list;
}

// The list heads (the compiled program) belong to the compilation every
// builder is handed (compilation.h). They are emptied by the compile sequence
// before the parse, filled by the declaration builders, rewritten in place by
// the evaluation and the check, and read by the table generator. The parts of
// a declaration (terms, positions, parameters, arguments, bytes, actions,
// branches, keys, rules, the trigger) are records the grammar's rules make
// and return, and are handed to the builder of the declaration they belong
// to, which refuses a duplicate name and appends the finished record at the
// tail of its list. The shared nameless tone that find_tone returns for an
// absent name is created by create_nameless_tone at the start of the
// consistency check.

// Sets every list head to none (the compile sequence calls it before the
// parse, so nothing of a previous compile stays reachable).
void clear_declarations(Compilation& c);
void create_nameless_tone(Compilation& c);

// Parts of declarations, each a new record of the syntax arena of `c`.
IntervalTerm* new_term(Compilation& c, double factor, const char* name);
ToneDecl* new_tone_system_position(Compilation& c, const char* name);  // nullptr: empty position
// `parameters` with the parameter `name` (read on `line`) appended; a name
// already in it is error 17.
ListBuilder<ParameterList> add_parameter(Compilation& c, ListBuilder<ParameterList> parameters,
                                         const char* name, int line = 0);
ArgumentList* new_number_argument(Compilation& c, double number);
ArgumentList* new_parameter_argument(Compilation& c, const char* parameter_name);
MidiByteList* new_byte(Compilation& c, int value);
ActionList* new_call_action(Compilation& c, const char* name, ArgumentList* arguments);
ActionList* new_midi_out_action(Compilation& c, MidiByteList* bytes);
// A position of a tone-changing retuning: a tone name or "@" (nullptr: an
// empty position), plus the terms (none for the tone itself); the minus form
// negates the first term.
ToneDecl* new_retuning_position(Compilation& c, const char* reference_tone, IntervalTerm* terms);
ToneDecl* new_retuning_position_minus(Compilation& c, const char* reference_tone,
                                      IntervalTerm* terms);
CaseList* new_case_branch(Compilation& c, int label, ActionList* actions);
CaseList* new_default_branch(Compilation& c, ActionList* actions);
HarmonyKey* new_harmony_key(Compilation& c, int key, char star);
RuleDecl* new_rule(Compilation& c, TriggerDecl* trigger, ActionList* actions);

// Declarations.
// `line` is the line the declaration's name was read on (0: not known, as
// for the defaults the compiler adds); messages about it name that line.
void declare_interval(Compilation& c, const char* name, double value, int line = 0);
void declare_interval_terms(Compilation& c, const char* name, IntervalTerm* terms, int line = 0);
void declare_tone(Compilation& c, const char* name, double value, int line = 0);
// A tone from another: reference_tone plus (or minus) the terms; no terms
// for a plain alias.
void declare_tone_plus(Compilation& c, const char* name, const char* reference_tone,
                       IntervalTerm* terms, int line = 0);
void declare_tone_minus(Compilation& c, const char* name, const char* reference_tone,
                        IntervalTerm* terms, int line = 0);
void declare_tone_system(Compilation& c, const char* name, int key, ToneDecl* positions,
                         IntervalTerm* period, int line = 0);
// A tone system from the AnaMark tuning file tun.
void declare_tun_tone_system(Compilation& c, const char* name, const char* tun, int line);
// A tone system from the Scala scale scl (mapped by kbm, or none).
void declare_scala_tone_system(Compilation& c, const char* name, const char* scl, const char* kbm,
                               int line = 0);
void declare_tone_system_falling(Compilation& c, const char* name, int key, ToneDecl* positions,
                                 IntervalTerm* period, int line = 0);
void declare_harmony(Compilation& c, const char* name, HarmonyKey* keys, int reference_key,
                     int line = 0);
// The logic is appended as soon as its head is read (initial_tuning may be
// nullptr); complete_logic gives it its rules once they are read.
LogicDecl* declare_logic(Compilation& c, const char* name, TriggerDecl* trigger,
                         const char* initial_tuning, int line = 0);
void complete_logic(LogicDecl* logic, RuleDecl* rules);
void declare_instrument(Compilation& c, int midi_in, int midi_from, int midi_to, int midi_redirect,
                        InstrumentDecl*& list_to_insert, int line = 0);

// Retunings. begin_retuning refuses a second retuning of that name (error
// 13) as soon as the name is read. The body builders make the
// record of a body with its arguments as written (number_argument,
// parameter_argument); declare_retuning gives it the name, line and
// parameters, resolves the parameter names its body uses (error 31), checks
// its positions (error 49) and appends it.
void begin_retuning(Compilation& c, const char* name, int line = 0);
ArgumentDecl number_argument(int number);
ArgumentDecl parameter_argument(const char* parameter_name);
RetuningDecl* anchor_retuning(Compilation& c, ArgumentDecl argument);
RetuningDecl* relative_anchor_retuning(Compilation& c, ArgumentDecl argument, char sign);
RetuningDecl* width_retuning(Compilation& c, ArgumentDecl argument);
RetuningDecl* relative_width_retuning(Compilation& c, ArgumentDecl argument, char sign);
RetuningDecl* tones_retuning(Compilation& c, ToneDecl* positions);
RetuningDecl* period_retuning(Compilation& c, IntervalTerm* period);
RetuningDecl* falling_period_retuning(Compilation& c, IntervalTerm* period);
RetuningDecl* period_plus_retuning(Compilation& c, IntervalTerm* interval);
RetuningDecl* period_minus_retuning(Compilation& c, IntervalTerm* interval);
RetuningDecl* bundle_retuning(Compilation& c, ActionList* actions);
RetuningDecl* case_retuning(Compilation& c, ArgumentDecl selector, CaseList* branches);
RetuningDecl* midi_out_retuning(Compilation& c, MidiByteList* bytes);
void declare_retuning(Compilation& c, const char* name, int line, ParameterList* parameters,
                      RetuningDecl* body);

// Triggers. A harmony reference ([key ~] harmony [~ key], -1 for an absent
// key) is a harmony trigger until harmony_trigger gives it its kind.
TriggerDecl* harmony_reference(Compilation& c, int key_before, const char* name, int key_after);
TriggerDecl* harmony_trigger(TriggerDecl* reference, TriggerKind kind);
// A key trigger; a key (read on `line`) that is not one letter is error 52.
TriggerDecl* key_trigger(Compilation& c, const char* name, int line = 0);
TriggerDecl* midi_in_trigger(Compilation& c, MidiByteList* bytes);
TriggerDecl* default_trigger(Compilation& c);

// Lookups: the first record of the list with that name, or nullptr.
IntervalDecl* find_interval(Compilation& c, const char* name, IntervalDecl* list);
ToneDecl* find_tone(Compilation& c, const char* name,
                    ToneDecl* list);  // nullptr name: nameless_tone
ToneSystemDecl* find_tone_system(Compilation& c, const char* name, ToneSystemDecl* list);
RetuningDecl* find_retuning(Compilation& c, const char* name, RetuningDecl* list);
HarmonyDecl* find_harmony(Compilation& c, const char* name, HarmonyDecl* list);
LogicDecl* find_logic(Compilation& c, const char* name, LogicDecl* list);
// first_index plus the position of wanted_name from nodes on, or -1.
int parameter_index(int first_index, const char* wanted_name, ParameterList* nodes);

int interval_count(IntervalDecl* list);
int tone_count(ToneDecl* list);
int tone_system_count(ToneSystemDecl* list);
int retuning_count(RetuningDecl* list);
int logic_count(LogicDecl* list);
int byte_count(MidiByteList* list);
int parameter_count(ParameterList* list);
int argument_count(ArgumentList* list);

}  // namespace kvar
