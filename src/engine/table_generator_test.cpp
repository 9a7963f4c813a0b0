// Tests of the table generator. Programs are built through the compiler's
// declaration builders in the order the parser calls them, then run through
// the rest of the compile (default declarations, evaluation, checks) and the
// generator; the tables are compared as a canonical dump, errors as their
// whole message.
#include "compiler/table_generator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/arena.h"
#include "compiler/checks.h"
#include "compiler/compilation.h"
#include "compiler/compile.h"
#include "compiler/declarations.h"
#include "compiler/evaluation.h"
#include "compiler/lexer.h"
#include "compiler/messages.h"
#include "compiler/testing/tables_dump.h"
#include "engine/engine.h"
#include "engine/engine_test_util.h"

namespace kvar {
namespace {

// One summand of an interval sum: `interval` counts how many times the named interval is added.
// `{2, "HT"}` puts D two semitones above C, and `{-1, "HT"}` in a relative period comes out of the
// dump as `period + -1`.
struct Term {
  double interval;
  const char* name;
};

// A call argument or an operand of a retuning, either a number or the name of a parameter. The
// constructors are implicit on purpose, so that a case can write `{5}` or `{"ABSTAND"}` directly.
// A non-null `name` is what marks a parameter; `number` counts only while `name` is null, so 0 is
// an ordinary number.
struct Arg {
  Arg(int z) : number(z) {}
  Arg(const char* n) : name(n) {}
  int number = 0;
  const char* name = nullptr;
};

// One action of a list: a call with arguments, or a MIDI output.
struct ActionSpec {
  // Null marks a MIDI output. `action_list` then reads `midi` and ignores `args`; with a name it
  // is the other way round.
  const char* name;
  std::vector<Arg> args;
  std::vector<int> midi;
};
ActionSpec call(const char* name, std::vector<Arg> args = {}) {
  return {name, std::move(args), {}};
}
ActionSpec midi_out(std::vector<int> bytes) { return {nullptr, {}, std::move(bytes)}; }

// A trigger: key, harmony, harmony form, MIDI input or ANSONSTEN.
struct TriggerSpec {
  char kind;  // 'k' key, 'h' harmony, 'f' form, 'm' midi, 'd' default
  const char* name = nullptr;
  // -1 stands for no pre-key or no post-key and appears in the dump as `pre=-1` and `post=-1`.
  // These two fields are read for the kinds 'h' and 'f' alone.
  int before = -1;
  int after = -1;
  std::vector<int> bytes = {};
};
TriggerSpec key(const char* t) { return {'k', t, -1, -1, {}}; }
TriggerSpec chord(const char* name, int before = -1, int after = -1) {
  return {'h', name, before, after, {}};
}
TriggerSpec form(const char* name, int before = -1, int after = -1) {
  return {'f', name, before, after, {}};
}
TriggerSpec midi_in(std::vector<int> b) { return {'m', nullptr, -1, -1, std::move(b)}; }
TriggerSpec otherwise() { return {'d', nullptr, -1, -1, {}}; }

struct RuleSpec {
  TriggerSpec when;
  std::vector<ActionSpec> actions;
};

// One branch of a choice. For a default branch `label` is not passed on, so the 0 written in the
// cases there has no meaning.
struct BranchSpec {
  bool is_default;
  int label;
  std::vector<ActionSpec> actions;
};

// Builds declarations with the parser's builder calls, in a compilation
// of its own.
class ProgramBuilder {
 public:
  // The declarations and the arena that the generated tables point into.
  Compilation c;

  // Order matters to the callers: the cases declare intervals before the tones built from them,
  // and tones before the systems that name them, as a program text does.
  void interval(const char* name, double value) { declare_interval(c, name, value); }
  void tone(const char* name, double hz) { declare_tone(c, name, hz); }
  void tone(const char* name, const char* base, std::initializer_list<Term> intervals) {
    declare_tone_plus(c, name, base, terms(intervals));
  }
  // The number of names is the width of the system, null names included: a null name is an empty
  // place, dumped as `-`. `key` becomes the anchor, the key on which the first place lies.
  void tone_system(const char* name, int key, std::initializer_list<const char*> tone_names,
                   std::initializer_list<Term> period) {
    // The builder is a value holding the list under construction, so each `appended` result has to
    // be assigned back. If nothing is appended, `first` stays null and an empty list is passed on.
    ListBuilder<ToneDecl> positions{nullptr, nullptr};
    for (const char* t : tone_names)
      positions = appended(positions, new_tone_system_position(c, t));
    declare_tone_system(c, name, key, positions.first, terms(period));
  }
  void anchor_absolute(const char* name, Arg a, std::initializer_list<const char*> p = {}) {
    retuning(name, p, anchor_retuning(c, argument(a)));
  }
  // `op` joins the old anchor with the argument: '+' and 2 are dumped as `anchor + const 2`. The
  // width counterpart below works alike, for example with '/' for `width / const 2`.
  void anchor_relative(const char* name, Arg a, char op,
                       std::initializer_list<const char*> p = {}) {
    retuning(name, p, relative_anchor_retuning(c, argument(a), op));
  }
  void width_absolute(const char* name, Arg a, std::initializer_list<const char*> p = {}) {
    retuning(name, p, width_retuning(c, argument(a)));
  }
  void width_relative(const char* name, Arg a, char op, std::initializer_list<const char*> p = {}) {
    retuning(name, p, relative_width_retuning(c, argument(a), op));
  }
  // Selects between setting the period and adding to it. One octave set absolutely gives `period =
  // 12`, in semitones.
  void period(const char* name, bool relative, std::initializer_list<Term> intervals) {
    retuning(name, {},
             relative ? period_plus_retuning(c, terms(intervals))
                      : period_retuning(c, terms(intervals)));
  }
  // Positions: nullptr empty, "@" or a tone name, with optional terms.
  struct Place {
    const char* base;
    std::vector<Term> intervals;
  };
  // Each place gives one position, in order. "@" keeps the present tone of that place, "@" with
  // one QUINTE raises it by 7.019550 semitones, and a tone name sets it to that tone.
  void tones(const char* name, std::initializer_list<Place> places) {
    ListBuilder<ToneDecl> positions{nullptr, nullptr};
    for (const Place& p : places)
      positions = appended(positions, new_retuning_position(c, p.base, terms(p.intervals)));
    retuning(name, {}, tones_retuning(c, positions.first));
  }
  // The called bundle does not appear in the tables under its own name: its actions are spliced in
  // where it is called. Calling BUND from a rule yields DUR, HOCH and a MIDI output in its place.
  void bundle(const char* name, std::vector<ActionSpec> actions,
              std::initializer_list<const char*> p = {}) {
    retuning(name, p, bundle_retuning(c, action_list(actions)));
  }
  // The branches are handed over in the order written, the default among them wherever the case
  // puts it. Moving the default behind the labelled ones is left to the code under test, so do not
  // sort here.
  void choice(const char* name, Arg selector, std::vector<BranchSpec> branch_specs,
              std::initializer_list<const char*> p = {}) {
    ListBuilder<CaseList> branches{nullptr, nullptr};
    for (const BranchSpec& f : branch_specs) {
      ActionList* actions = action_list(f.actions);
      branches = appended(branches, f.is_default ? new_default_branch(c, actions)
                                                 : new_case_branch(c, f.label, actions));
    }
    retuning(name, p, case_retuning(c, argument(selector), branches.first));
  }
  void midi(const char* name, std::vector<int> bytes) {
    retuning(name, {}, midi_out_retuning(c, byte_list(bytes)));
  }
  // Keys in `places` are required and those in `starred` are optional; the dump shows them as
  // `needs` and `free`. `{0, 4}` with `{7}` matches the text form `{ 0, 4, *7 }`.
  void harmony(const char* name, std::initializer_list<int> places,
               std::initializer_list<int> starred = {}) {
    ListBuilder<HarmonyKey> keys{nullptr, nullptr};
    for (int t : places) keys = appended(keys, new_harmony_key(c, t, '+'));
    for (int t : starred) keys = appended(keys, new_harmony_key(c, t, '*'));
    declare_harmony(c, name, keys.first, -1);
  }
  // The logic is declared first, its rules are built next and attached last by `complete_logic`.
  // Actions hold names, so they may refer to a logic declared later, as the bundle ALLES does with
  // L. A null `when` means a logic without a trigger. The spec is read during the call and need
  // not live on.
  void logic(const char* name, const TriggerSpec* when, const char* initial_tuning,
             std::vector<RuleSpec> rule_specs) {
    LogicDecl* declared = declare_logic(c, name, when ? trigger(*when) : nullptr, initial_tuning);
    ListBuilder<RuleDecl> rules{nullptr, nullptr};
    for (const RuleSpec& r : rule_specs) {
      TriggerDecl* t = trigger(r.when);
      rules = appended(rules, new_rule(c, t, action_list(r.actions)));
    }
    complete_logic(declared, rules.first);
  }
  // Channel numbers count from 1, and a `redirect` of 0 means none. A single call is enough to
  // suppress the default routing 1:1-16 that `tables` adds for programs without any channel.
  void channel(int in, int from, int to, int redirect) {
    declare_instrument(c, in, from, to, redirect, c.instrument_decls);
  }

  // The rest of the compile after the parse, then the generator. Returns the
  // dump or "error: " and the message. With check false the consistency
  // check is left out, so the generator meets what the check would refuse.
  std::string tables(bool check = true) {
    // The steps build on each other: tones are computed from evaluated intervals, so intervals
    // come first, and the generator needs both. The defaults go in just before the step that needs
    // them, and only where the case declared nothing. Any step may throw CompilerError, whose text
    // is then taken from the compilation.
    try {
      if (c.interval_decls == nullptr) declare_interval(c, "__TopSecret__ZV__Intervall__", 1.0);
      evaluate_intervals(c, c.interval_decls);
      if (c.tone_decls == nullptr) declare_tone(c, "__TopSecret__ZV__Ton__", 440.0);
      evaluate_tones(c, c.tone_decls);
      if (c.instrument_decls == nullptr) declare_instrument(c, 1, 1, 16, 0, c.instrument_decls);
      number_runtime_parameters(c);
      if (check) check_consistency(c);
      // Assigned only when the generator returns, so a failure leaves the previous tables in
      // place. The tables point into the arena of `c`; since `c` is declared earlier in the class,
      // it is destroyed after `generated`. Whoever uses the tables must keep the whole builder
      // alive.
      generated = generate_retuning_tables(c);
    } catch (const CompilerError&) {
      return "error: " + c.fatal_message;
    }
    return dump_retuning_tables(c, *generated);
  }

  // The tables of the last successful tables().
  std::unique_ptr<RetuningTables> generated;

 private:
  // A retuning as the parser declares one: its name, its parameters, then
  // its body.
  void retuning(const char* name, std::initializer_list<const char*> parameter,
                RetuningDecl* body) {
    // The body was built before this call, because it arrives as an argument. That works since
    // operands inside it carry a parameter's name and not a link to the declared parameter.
    begin_retuning(c, name);
    ListBuilder<ParameterList> parameters{nullptr, nullptr};
    for (const char* p : parameter) parameters = add_parameter(c, parameters, p);
    declare_retuning(c, name, 0, parameters.first, body);
  }
  // Tests the name and not the number, so that 0 and negative numbers remain valid constants.
  static ArgumentDecl argument(const Arg& a) {
    return a.name ? parameter_argument(a.name) : number_argument(a.number);
  }
  // An empty vector gives a null list, which is how a plain "@" or an empty place is passed on
  // without any interval.
  IntervalTerm* terms(const std::vector<Term>& intervals) {
    ListBuilder<IntervalTerm> list{nullptr, nullptr};
    for (const Term& t : intervals) list = appended(list, new_term(c, t.interval, t.name));
    return list.first;
  }
  MidiByteList* byte_list(const std::vector<int>& bytes) {
    ListBuilder<MidiByteList> list{nullptr, nullptr};
    for (int b : bytes) list = appended(list, new_byte(c, b));
    return list.first;
  }
  ActionList* action_list(const std::vector<ActionSpec>& actions) {
    ListBuilder<ActionList> list{nullptr, nullptr};
    for (const ActionSpec& a : actions) {
      // Decides the kind of action by the null name that `midi_out` leaves. The order of the
      // vector is kept, since the actions of a rule are expected in the tables in that order.
      if (a.name == nullptr) {
        list = appended(list, new_midi_out_action(c, byte_list(a.midi)));
      } else {
        ListBuilder<ArgumentList> arguments{nullptr, nullptr};
        for (const Arg& g : a.args)
          arguments = appended(arguments, g.name ? new_parameter_argument(c, g.name)
                                                 : new_number_argument(c, g.number));
        list = appended(list, new_call_action(c, a.name, arguments.first));
      }
    }
    return list.first;
  }
  // Turns a spec into the declaration the parser would make. Harmony and form differ only in the
  // final constant. The reference takes its parts in the order pre-key, name, post-key, unlike the
  // fields of the spec.
  TriggerDecl* trigger(const TriggerSpec& a) {
    switch (a.kind) {
      case 'k':
        return key_trigger(c, a.name);
      case 'h':
        return harmony_trigger(harmony_reference(c, a.before, a.name, a.after), trigger_harmony);
      case 'f':
        return harmony_trigger(harmony_reference(c, a.before, a.name, a.after),
                               trigger_harmony_form);
      case 'm':
        return midi_in_trigger(c, byte_list(a.bytes));
      case 'd':
        return default_trigger(c);
    }
    // Reached only for a kind letter outside the five that the helper functions produce.
    return nullptr;
  }
};

// Holds no state: each case creates its own builder and with it its own compilation, so
// declarations cannot leak from one case into the next.
class TableGenerator : public ::testing::Test {};

// The tones and tone system most cases use: c d e g of a major scale on key
// 60, with an octave period.
void base_program(ProgramBuilder& p) {
  p.interval("OKTAVE", 2.0);
  p.interval("QUINTE", 1.5);
  p.interval("HT", 1.0594630943592953);
  // The divisor is 2 to the power 9/12, nine semitones below the 440 Hz of key 69, hence 60. D and
  // E follow at 62 and 64; G is a pure fifth above C, 60 + 7.019550 = 67.019550, which is the one
  // fractional value seen in the dumps.
  p.tone("C", 440.0 / 1.681792830507429);  // 60 semitones exactly
  p.tone("D", "C", {{2, "HT"}});
  p.tone("E", "C", {{4, "HT"}});
  p.tone("G", "C", {{1, "QUINTE"}});
  p.tone_system(
      "DUR", 60,
      {"C", nullptr, "D", nullptr, "E", nullptr, nullptr, "G", nullptr, nullptr, nullptr, nullptr},
      {{1, "OKTAVE"}});
}

// Uses every kind of retuning and trigger once and compares the complete dump. Local triggers are
// listed by kind and not by rule order: the default rule is written after key B but stands before
// it, next to the harmony trigger.
TEST_F(TableGenerator, WholeProgram) {
  ProgramBuilder p;
  base_program(p);
  p.anchor_relative("HOCH", 2, '+');
  p.width_absolute("BREIT", "X", {"X"});
  // The default stands between labels 1 and 2 here, and the dump must list 1, 2, default. The
  // selector A is bound to ABSTAND by the call in L1, so the dump names ABSTAND and no longer A.
  p.choice("FALL", "A",
           {{false, 1, {call("HOCH")}}, {true, 0, {call("DUR")}}, {false, 2, {call("BREIT", {5})}}},
           {"A"});
  p.bundle("BUND", {call("DUR"), call("HOCH"), midi_out({144, 60})});
  p.tones("TOENE", {{"@", {}}, {"@", {{1, "QUINTE"}}}, {nullptr, {}}, {"G", {}}});
  p.period("OKT", false, {{1, "OKTAVE"}});
  p.period("KLEINER", true, {{-1, "HT"}});
  p.anchor_absolute("AUF", 64);
  p.width_relative("HALB", 2, '/');
  p.midi("AUS", {176, 7, 100});
  p.harmony("DREI", {0, 4}, {7});
  TriggerSpec key_a = key("A");
  p.logic(
      "L1", &key_a, "DUR",
      {{chord("DREI"), {call("FALL", {"ABSTAND"})}},
       {key("B"),
        {call("BREIT", {5}), call("OKT"), call("KLEINER"), call("AUF"), call("HALB"), call("AUS")}},
       {otherwise(), {call("HOCH")}}});
  TriggerSpec form_0 = form("DREI", 0);
  // The channel part of the status byte is dropped in the tables: 0x91 is 145, but the trigger is
  // dumped as 144. The channel is instead accounted for by the instrument that scans the bytes.
  p.logic("L2", &form_0, "HOCH", {{midi_in({0x91, 60}), {call("BUND"), call("TOENE")}}});
  EXPECT_EQ(
      p.tables(),
      "harmony triggers:\n"
      "  L2 form needs=0,4 free=7 pre=0 post=-1\n"
      "    L2 logic #1\n"
      "      initial:\n"
      "        HOCH anchor + const 2\n"
      "key triggers:\n"
      "  L1 key A\n"
      "    L1 logic #0\n"
      "      initial:\n"
      "        DUR tone system anker=60 breite=12 periode=12 ton=60 - 62 - 64 - - 67.019550 - - - "
      "-\n"
      "midi triggers:\n"
      "local triggers #0 L1:\n"
      "  L1 harmony needs=0,4 free=7 pre=-1 post=-1\n"
      "    FALL case ABSTAND\n"
      "      1 ->\n"
      "        HOCH anchor + const 2\n"
      "      2 ->\n"
      "        BREIT width = const 5\n"
      "      default ->\n"
      "        DUR tone system anker=60 breite=12 periode=12 ton=60 - 62 - 64 - - 67.019550 - - - "
      "-\n"
      "  L1 default\n"
      "    HOCH anchor + const 2\n"
      "  L1 key B\n"
      "    BREIT width = const 5\n"
      "    OKT period = 12\n"
      "    KLEINER period + -1\n"
      "    AUF anchor = const 64\n"
      "    HALB width / const 2\n"
      "    AUS midi out 176 7 100\n"
      "local triggers #1 L2:\n"
      "  L2 midi 144 60\n"
      "    DUR tone system anker=60 breite=12 periode=12 ton=60 - 62 - 64 - - 67.019550 - - - -\n"
      "    HOCH anchor + const 2\n"
      "    MidiOut midi out 144 60\n"
      "    TOENE tones @ @+7.019550 - 67.019550\n"
      // 2 and 5 are each cached once however often they are used.
      "constants: 2 5 64\n"
      "routing: 1:1-16\n");
}

// Without declarations only the default channel routing leaves a trace; the default interval and
// tone are not visible in the tables.
TEST_F(TableGenerator, EmptyProgram) {
  ProgramBuilder p;
  EXPECT_EQ(p.tables(),
            "harmony triggers:\nkey triggers:\nmidi triggers:\nconstants:\nrouting: 1:1-16\n");
}

TEST_F(TableGenerator, TriggerListsInDeclarationOrder) {
  // Two logics on the same key both stand in the global list, in order; a
  // harmony trigger whose pre-key is not in its harmony is left out
  // everywhere; a logic's rules keep their order.
  ProgramBuilder p;
  base_program(p);
  p.harmony("DREI", {0, 4, 7});
  TriggerSpec a = key("A");
  // Key 5 is not among 0, 4 and 7, so this trigger can never fire. It is used twice, as a rule of
  // ERSTE and as the trigger of DRITTE.
  TriggerSpec impossible = chord("DREI", 5);
  p.logic("ERSTE", &a, nullptr,
          {{key("X"), {call("DUR")}},
           {impossible, {call("DUR")}},
           {chord("DREI", 4, 7), {call("DUR")}}});
  // A logic without rules gets no section of local triggers but still uses up its number, so the
  // sections go from #0 to #2.
  p.logic("ZWEITE", &a, nullptr, {});
  // Although DRITTE's own trigger is dropped from the global list, its local triggers are still
  // generated.
  p.logic("DRITTE", &impossible, nullptr, {{midi_in({176, 1}), {midi_out({144, 1, 2})}}});
  EXPECT_EQ(
      p.tables(),
      "harmony triggers:\n"
      "key triggers:\n"
      "  ERSTE key A\n"
      "    ERSTE logic #0\n"
      "  ZWEITE key A\n"
      "    ZWEITE logic #1\n"
      "midi triggers:\n"
      "local triggers #0 ERSTE:\n"
      "  ERSTE harmony needs=0,4,7 free= pre=4 post=7\n"
      "    DUR tone system anker=60 breite=12 periode=12 ton=60 - 62 - 64 - - 67.019550 - - - -\n"
      "  ERSTE key X\n"
      "    DUR tone system anker=60 breite=12 periode=12 ton=60 - 62 - 64 - - 67.019550 - - - -\n"
      "local triggers #2 DRITTE:\n"
      "  DRITTE midi 176 1\n"
      "    MidiOut midi out 144 1 2\n"
      "constants:\n"
      "routing: 1:1-16\n");
}

TEST_F(TableGenerator, CaseBranchesAndBundles) {
  // The default branch written first still comes after the labelled ones; a
  // bundle naming a tone system, a logic and a retuning gives three actions
  // with their own names; one retuning called with different arguments gives
  // actions bound to different arrays; parameters passed on reach the
  // run-time parameters.
  ProgramBuilder p;
  base_program(p);
  // The parameter K is bound anew at each call: to constants 5, 7 and -4, and to ABSTAND through
  // WEITER, where K is bound to W and W to ABSTAND.
  p.anchor_absolute("SETZE", "K", {"K"});
  p.bundle("WEITER", {call("SETZE", {"W"})}, {"W"});
  // Label 9 has no actions and must survive as an empty branch, so that a selector of 9 does not
  // fall to the default. The constants follow the reordered branches: 5 of label -3 precedes 7 of
  // the default, although 7 is written first.
  p.choice("WAHL", "S",
           {{true, 0, {call("SETZE", {7})}}, {false, -3, {call("SETZE", {5})}}, {false, 9, {}}},
           {"S"});
  p.bundle("ALLES", {call("DUR"), call("L"), call("SETZE", {5})});
  TriggerSpec a = key("A");
  p.logic("L", &a, nullptr,
          {{key("1"), {call("WAHL", {"ZENTRUM"})}},
           {key("2"), {call("ALLES")}},
           {key("3"), {call("WEITER", {"ABSTAND"}), call("SETZE", {-4})}}});
  EXPECT_EQ(
      p.tables(),
      "harmony triggers:\n"
      "key triggers:\n"
      "  L key A\n"
      "    L logic #0\n"
      "midi triggers:\n"
      "local triggers #0 L:\n"
      "  L key 1\n"
      "    WAHL case ZENTRUM\n"
      "      -3 ->\n"
      "        SETZE anchor = const 5\n"
      "      9 ->\n"
      "      default ->\n"
      "        SETZE anchor = const 7\n"
      "  L key 2\n"
      "    DUR tone system anker=60 breite=12 periode=12 ton=60 - 62 - 64 - - 67.019550 - - - -\n"
      "    L logic #0\n"
      "    SETZE anchor = const 5\n"
      "  L key 3\n"
      "    SETZE anchor = ABSTAND\n"
      "    SETZE anchor = const -4\n"
      "constants: 5 7 -4\n"
      "routing: 1:1-16\n");
}

TEST_F(TableGenerator, ToneSystemsWithEmptyPlaces) {
  ProgramBuilder p;
  base_program(p);
  // Width and period are independent: four places repeat after a fifth, so the period is 7.019550
  // and not 12. LEER covers the extreme of a single empty place, which still has width 1.
  p.tone_system("VIER", 48, {"C", nullptr, "E", "G"}, {{1, "QUINTE"}});
  p.tone_system("LEER", 60, {nullptr}, {{1, "OKTAVE"}});
  TriggerSpec a = key("A");
  p.logic("L", &a, "VIER", {{key("B"), {call("LEER")}}});
  EXPECT_EQ(p.tables(),
            "harmony triggers:\n"
            "key triggers:\n"
            "  L key A\n"
            "    L logic #0\n"
            "      initial:\n"
            "        VIER tone system anker=48 breite=4 periode=7.019550 ton=60 - 64 67.019550\n"
            "midi triggers:\n"
            "local triggers #0 L:\n"
            "  L key B\n"
            "    LEER tone system anker=60 breite=1 periode=12 ton=-\n"
            "constants:\n"
            "routing: 1:1-16\n");
}

// Checks that chains of redirections are followed to their end and that cycles are refused. The
// first row sends 3 to 2 and 2 to 1, so 3 must come out as `>1`. The rows are declared as 3, 2, 1
// but dumped in ascending order. The last two are a channel redirected to itself and a ring of
// three.
TEST_F(TableGenerator, ChannelRedirections) {
  struct Row {
    std::vector<std::vector<int>> channels;
    std::string expected;
  };
  const Row rows[] = {
      {{{3, 5, 5, 2}, {2, 6, 7, 1}, {1, 1, 4, 0}}, "routing: 1:1-4 2:6-7>1 3:5-5>1\n"},
      {{{1, 1, 16, 0}, {16, 0, 0, 1}}, "routing: 1:1-16 16:0-0>1\n"},
      {{{4, 1, 1, 4}}, "error: Die MIDI-Kan\xE4le h\xE4ngen gegenseitig voneinander ab"},
      {{{1, 1, 1, 2}, {2, 2, 2, 3}, {3, 3, 3, 1}},
       "error: Die MIDI-Kan\xE4le h\xE4ngen gegenseitig voneinander ab"},
  };
  for (const Row& r : rows) {
    ProgramBuilder p;
    for (const auto& k : r.channels) p.channel(k[0], k[1], k[2], k[3]);
    std::string d = p.tables();
    // `rfind` with position 0 tests for a prefix. Error texts are compared whole, while a dump is
    // cut down to its routing line, the only part these rows influence.
    if (d.rfind("error: ", 0) != 0) d = d.substr(d.find("routing:"));
    EXPECT_EQ(d, r.expected);
  }
}

// Pitches are signed 32-bit values with 2^24 units to the semitone, so they end at 128 semitones.
// 20000 Hz lies near 135.07, and the interval 5000 spans about 147.5 semitones; both are beyond
// it.
TEST_F(TableGenerator, ValuesBeyondThePitchScaleAreRefused) {
  struct Row {
    const char* what;
    std::function<void(ProgramBuilder&)> build;
    const char* called;
    std::string error;
  };
  // The message names the culprit: for a tone that is too high, the tone HOCH itself, although T
  // is what the rule calls; for a period or a computed place, the system or retuning that holds
  // it.
  const Row rows[] = {
      {"tone of a tone system",
       [](ProgramBuilder& p) {
         p.tone("HOCH", 20000.0);
         p.tone_system("T", 60, {"HOCH"}, {{1, "OKTAVE"}});
       },
       "T", "error: Unzul\xE4ssiger Wert in HOCH"},
      {"period of a tone system",
       [](ProgramBuilder& p) {
         p.interval("RIESIG", 5000.0);
         p.tone_system("T", 60, {"C"}, {{1, "RIESIG"}});
       },
       "T", "error: Unzul\xE4ssiger Wert in T"},
      {"period retuning",
       [](ProgramBuilder& p) {
         p.interval("RIESIG", 5000.0);
         p.period("U", false, {{1, "RIESIG"}});
       },
       "U", "error: Unzul\xE4ssiger Wert in U"},
      {"tone setting",
       [](ProgramBuilder& p) {
         p.interval("RIESIG", 5000.0);
         p.tones("U", {{"C", {{1, "RIESIG"}}}});
       },
       "U", "error: Unzul\xE4ssiger Wert in U"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ProgramBuilder p;
    base_program(p);
    // Runs after `base_program`, because the rows refer to its C and OKTAVE, and before the logic
    // that calls what they declare.
    r.build(p);
    TriggerSpec a = key("A");
    p.logic("L", &a, nullptr, {{key("B"), {call(r.called)}}});
    EXPECT_EQ(p.tables(), r.error);
  }
}

TEST_F(TableGenerator, InternalErrorNamesTheGenerator) {
  // The consistency check refuses a logic triggered by ANSONSTEN; without it
  // the generator meets one and stops.
  ProgramBuilder p;
  TriggerSpec d = otherwise();
  p.logic("L", &d, nullptr, {});
  // `false` skips the consistency check, which would otherwise report the logic first and keep the
  // generator from ever seeing it.
  EXPECT_EQ(p.tables(false), "error: Undefinierter Fehler in TABGEN   Zeile 13 !");
}

TEST_F(TableGenerator, GeneratedTablesDriveTheEngine) {
  // The global key A activates L with its initial tuning; the rule of L for
  // the same key is reached only through analyse_key_of_kind with flag 0, and
  // its retuning takes the anchor from ABSTAND.
  ProgramBuilder p;
  base_program(p);
  p.anchor_absolute("SETZE", "K", {"K"});
  TriggerSpec a = key("A");
  p.logic("L", &a, "DUR", {{key("A"), {call("SETZE", {"ABSTAND"})}}});
  // Fills `p.generated` and stops the case on failure: the 17 characters are the heading of a
  // successful dump, whereas an error text begins differently. Without the assertion, a failed
  // compile would lead to dereferencing a null pointer below.
  ASSERT_EQ(p.tables().substr(0, 17), "harmony triggers:");
  std::ostringstream log;
  testing_util::RecordingDevice device(log);
  // The engine works on the builder's tables and writes through `device` into `log`. All three are
  // declared earlier and therefore outlive it.
  Engine engine(*p.generated, device);
  // Instruments are indexed from 0 but logged from 1, so index 6 appears as #7. The distance of 62
  // is the value that ABSTAND delivers to SETZE later on.
  engine.key_instrument = 6;
  engine.instrument(6).distance = 62;
  engine.analyse_key('a');
  EXPECT_EQ(tone_system_text(*engine.instrument(6).tone_system),
            "anker=60 breite=12 periode=12 ton=60 - 62 - 64 - - 67.019550 - - - -");
  engine.analyse_key('a');  // the logic again, not its rule
  engine.analyse_key_of_kind('a', 0);
  // The anchor moves from the 60 of DUR to 62, which shows that the parameter is read from the
  // instrument at run time and not fixed in the tables.
  EXPECT_EQ(engine.instrument(6).tone_system->anchor, 62);
  EXPECT_EQ(log.str(),
            "\n  Action: #7 : L\n  Action: #7 : DUR\n  Action: #7 : L\n  Action: #7 : DUR\n  "
            "Action: #7 : SETZE");
}

// The 16 instruments share one global list; how far a logic's MIDI trigger
// has matched is still each instrument's own.
TEST_F(TableGenerator, GlobalTriggersAreSharedAndMidiScansKeptPerInstrument) {
  ProgramBuilder p;
  base_program(p);
  TriggerSpec m = midi_in({0x90, 60, 62});
  p.logic("L", &m, "DUR", {});
  ASSERT_EQ(p.tables().substr(0, 17), "harmony triggers:");
  const RetuningTables& t = *p.generated;
  // Compares pointers, not contents: the instruments must hold the very same list.
  for (int i = 1; i < kInstrumentCount; ++i) EXPECT_EQ(t.midi_triggers[i], t.midi_triggers[0]) << i;
  std::ostringstream log;
  testing_util::RecordingDevice device(log);
  Engine engine(t, device);
  const MidiTrigger& trigger = *t.midi_triggers[0];
  // 0x90 and 60 advance instrument 0 by two bytes. 0x91 belongs to instrument 1, which therefore
  // has matched only its status byte, and instrument 2 has seen nothing. One shared position per
  // trigger could not hold these three states.
  for (int b : {0x90, 60, 0x91}) engine.analyse_midi_byte(b);
  EXPECT_EQ(engine.midi_scan(trigger, 0), trigger.first_byte + 2);
  EXPECT_EQ(engine.midi_scan(trigger, 1), trigger.first_byte + 1);
  EXPECT_EQ(engine.midi_scan(trigger, 2), trigger.first_byte);
  // The data bytes belong to the last status byte, 0x91, so they complete the sequence for
  // instrument 1, logged as #2. Instrument 0 still lacks its 62 and must not fire.
  for (int b : {60, 62}) engine.analyse_midi_byte(b);
  EXPECT_EQ(log.str(), "\n  Action: #2 : L\n  Action: #2 : DUR");
}

// Whole tuning programs through the compile sequence, as the compile step
// runs them.
std::string tables_of_text(const std::string& source) {
  // ctest runs the cases of this file in parallel processes: one file each.
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string path =
      testing::TempDir() + "tabgen_" + std::to_string(getpid()) + "_" + test->name() + ".klg";
  {
    // The block closes the stream before the compiler opens the file, so that the whole text is on
    // disk by then. Binary mode keeps the line ends as written.
    std::ofstream file(path, std::ios::binary);
    file << source;
  }
  Compilation c;
  try {
    compile_tuning_program(c, path.c_str());
    // The tables are turned into a string while `c` still owns the arena they point into; the
    // result depends on neither.
    std::unique_ptr<RetuningTables> tables = generate_retuning_tables(c);
    return dump_retuning_tables(c, *tables);
  } catch (const CompilerError&) {
    return "error: " + c.fatal_message;
  }
}

// The text counterpart of the builder cases. Names come out in capitals. Tone e is 69 + 7.019550 -
// 12 = 64.019550. `weit(5)` is used twice but leaves a single constant 5, and channel 3 goes by
// way of 2 to 1.
TEST_F(TableGenerator, TuningProgramText) {
  EXPECT_EQ(tables_of_text("INTERVALL oktave = 2:1 quinte = 3:2\n"
                           "TON a = 440 e = a + quinte - oktave\n"
                           "TONSYSTEM vier = 69 [ a, , e, a ] oktave\n"
                           "UMSTIMMUNG neu = [ @, @ + quinte, , e ]  weit(n) = [<< @ * n >>]\n"
                           "  beides = { vier, l, weit(5), neu }\n"
                           "HARMONIE drei = { 0, 4, *7 }\n"
                           "LOGIK l taste x = [ drei -> weit(5) taste y -> beides ]\n"
                           "MIDIKANAL 3 -> 1 [2] 2 -> 1 [1]\n"),
            "harmony triggers:\n"
            "key triggers:\n"
            "  L key X\n"
            "    L logic #0\n"
            "midi triggers:\n"
            "local triggers #0 L:\n"
            "  L harmony needs=0,4 free=7 pre=-1 post=-1\n"
            "    WEIT width * const 5\n"
            "  L key Y\n"
            "    VIER tone system anker=69 breite=4 periode=12 ton=69 - 64.019550 69\n"
            "    L logic #0\n"
            "    WEIT width * const 5\n"
            "    NEU tones @ @+7.019550 - 64.019550\n"
            "constants: 5\n"
            "routing: 2:1-1>1 3:1-1>1\n");
}

// Here 1 and 2 point at each other. The result is the same message as for declarations made
// through the builder.
TEST_F(TableGenerator, TuningProgramTextWithCyclicChannels) {
  EXPECT_EQ(tables_of_text("MIDIKANAL 1 -> 1 [2] 2 -> 2 [1]\n"),
            "error: Die MIDI-Kan\xE4le h\xE4ngen gegenseitig voneinander ab");
}

}  // namespace
}  // namespace kvar
