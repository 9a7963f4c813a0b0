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

struct Term {
  double interval;
  const char* name;
};

struct Arg {
  Arg(int z) : zahl(z) {}
  Arg(const char* n) : name(n) {}
  int zahl = 0;
  const char* name = nullptr;
};

// One action of a list: a call with arguments, or a MIDI output.
struct Akt {
  const char* name;
  std::vector<Arg> args;
  std::vector<int> midi;
};
Akt ruf(const char* name, std::vector<Arg> args = {}) { return {name, std::move(args), {}}; }
Akt midi_out(std::vector<int> bytes) { return {nullptr, {}, std::move(bytes)}; }

// A trigger: key, harmony, harmony form, MIDI input or ANSONSTEN.
struct Ausl {
  char art;  // 'k' key, 'h' harmony, 'f' form, 'm' midi, 'd' default
  const char* name = nullptr;
  int vor = -1;
  int nach = -1;
  std::vector<int> bytes = {};
};
Ausl key(const char* t) { return {'k', t, -1, -1, {}}; }
Ausl harm(const char* name, int vor = -1, int nach = -1) { return {'h', name, vor, nach, {}}; }
Ausl form(const char* name, int vor = -1, int nach = -1) { return {'f', name, vor, nach, {}}; }
Ausl midi_in(std::vector<int> b) { return {'m', nullptr, -1, -1, std::move(b)}; }
Ausl sonst() { return {'d', nullptr, -1, -1, {}}; }

struct Regel {
  Ausl ausloeser;
  std::vector<Akt> aktionen;
};

struct Fall {
  bool is_default;
  int label;
  std::vector<Akt> aktionen;
};

// Builds declarations with the parser's builder calls, in a compilation
// of its own.
class Programm {
 public:
  // The declarations and the arena that the generated tables point into.
  Compilation c;

  void intervall(const char* name, double value) { declare_interval(c, name, value); }
  void tone(const char* name, double hz) { declare_tone(c, name, hz); }
  void tone(const char* name, const char* bezug, std::initializer_list<Term> terme) {
    declare_tone_plus(c, name, bezug, terms(terme));
  }
  void tone_system(const char* name, int key, std::initializer_list<const char*> toene,
                   std::initializer_list<Term> period) {
    ListBuilder<ToneDecl> positions{nullptr, nullptr};
    for (const char* t : toene) positions = appended(positions, new_tone_system_position(c, t));
    declare_tone_system(c, name, key, positions.first, terms(period));
  }
  void taste_abs(const char* name, Arg a, std::initializer_list<const char*> p = {}) {
    retuning(name, p, anchor_retuning(c, argument(a)));
  }
  void taste_rel(const char* name, Arg a, char zeichen, std::initializer_list<const char*> p = {}) {
    retuning(name, p, relative_anchor_retuning(c, argument(a), zeichen));
  }
  void breite_abs(const char* name, Arg a, std::initializer_list<const char*> p = {}) {
    retuning(name, p, width_retuning(c, argument(a)));
  }
  void breite_rel(const char* name, Arg a, char zeichen,
                  std::initializer_list<const char*> p = {}) {
    retuning(name, p, relative_width_retuning(c, argument(a), zeichen));
  }
  void period(const char* name, bool relativ, std::initializer_list<Term> terme) {
    retuning(name, {},
             relativ ? period_plus_retuning(c, terms(terme)) : period_retuning(c, terms(terme)));
  }
  // Positions: nullptr empty, "@" or a tone name, with optional terms.
  struct Pos {
    const char* bezug;
    std::vector<Term> terme;
  };
  void toene(const char* name, std::initializer_list<Pos> positionen) {
    ListBuilder<ToneDecl> positions{nullptr, nullptr};
    for (const Pos& p : positionen)
      positions = appended(positions, new_retuning_position(c, p.bezug, terms(p.terme)));
    retuning(name, {}, tones_retuning(c, positions.first));
  }
  void bund(const char* name, std::vector<Akt> aktionen,
            std::initializer_list<const char*> p = {}) {
    retuning(name, p, bundle_retuning(c, aktionsliste(aktionen)));
  }
  void fall(const char* name, Arg selektor, std::vector<Fall> faelle,
            std::initializer_list<const char*> p = {}) {
    ListBuilder<CaseList> branches{nullptr, nullptr};
    for (const Fall& f : faelle) {
      ActionList* actions = aktionsliste(f.aktionen);
      branches = appended(branches, f.is_default ? new_default_branch(c, actions)
                                                 : new_case_branch(c, f.label, actions));
    }
    retuning(name, p, case_retuning(c, argument(selektor), branches.first));
  }
  void midi(const char* name, std::vector<int> bytes) {
    retuning(name, {}, midi_out_retuning(c, byte_list(bytes)));
  }
  void harmonie(const char* name, std::initializer_list<int> tasten,
                std::initializer_list<int> sterne = {}) {
    ListBuilder<HarmonyKey> keys{nullptr, nullptr};
    for (int t : tasten) keys = appended(keys, new_harmony_key(c, t, '+'));
    for (int t : sterne) keys = appended(keys, new_harmony_key(c, t, '*'));
    declare_harmony(c, name, keys.first, -1);
  }
  void logik(const char* name, const Ausl* ausloeser, const char* initial_tuning,
             std::vector<Regel> regeln) {
    LogicDecl* logic =
        declare_logic(c, name, ausloeser ? trigger(*ausloeser) : nullptr, initial_tuning);
    ListBuilder<RuleDecl> rules{nullptr, nullptr};
    for (const Regel& r : regeln) {
      TriggerDecl* t = trigger(r.ausloeser);
      rules = appended(rules, new_rule(c, t, aktionsliste(r.aktionen)));
    }
    complete_logic(logic, rules.first);
  }
  void kanal(int in, int von, int bis, int umleit) {
    declare_instrument(c, in, von, bis, umleit, c.instrument_decls);
  }

  // The rest of the compile after the parse, then the generator. Returns the
  // dump or "error: " and the message. Without pruefen the consistency check
  // is left out, so the generator meets what the check would refuse.
  std::string tabellen(bool pruefen = true) {
    try {
      if (c.interval_decls == nullptr) declare_interval(c, "__TopSecret__ZV__Intervall__", 1.0);
      evaluate_intervals(c, c.interval_decls);
      if (c.tone_decls == nullptr) declare_tone(c, "__TopSecret__ZV__Ton__", 440.0);
      evaluate_tones(c, c.tone_decls);
      if (c.instrument_decls == nullptr) declare_instrument(c, 1, 1, 16, 0, c.instrument_decls);
      number_runtime_parameters(c);
      if (pruefen) check_consistency(c);
      generated = generate_retuning_tables(c);
    } catch (const CompilerError&) {
      return "error: " + c.fatal_message;
    }
    return dump_retuning_tables(c, *generated);
  }

  // The tables of the last successful tabellen().
  std::unique_ptr<RetuningTables> generated;

 private:
  // A retuning as the parser declares one: its name, its parameters, then
  // its body.
  void retuning(const char* name, std::initializer_list<const char*> parameter,
                RetuningDecl* body) {
    begin_retuning(c, name);
    ListBuilder<ParameterList> parameters{nullptr, nullptr};
    for (const char* p : parameter) parameters = add_parameter(c, parameters, p);
    declare_retuning(c, name, 0, parameters.first, body);
  }
  static ArgumentDecl argument(const Arg& a) {
    return a.name ? parameter_argument(a.name) : number_argument(a.zahl);
  }
  IntervalTerm* terms(const std::vector<Term>& terme) {
    ListBuilder<IntervalTerm> list{nullptr, nullptr};
    for (const Term& t : terme) list = appended(list, new_term(c, t.interval, t.name));
    return list.first;
  }
  MidiByteList* byte_list(const std::vector<int>& bytes) {
    ListBuilder<MidiByteList> list{nullptr, nullptr};
    for (int b : bytes) list = appended(list, new_byte(c, b));
    return list.first;
  }
  ActionList* aktionsliste(const std::vector<Akt>& aktionen) {
    ListBuilder<ActionList> list{nullptr, nullptr};
    for (const Akt& a : aktionen) {
      if (a.name == nullptr) {
        list = appended(list, new_midi_out_action(c, byte_list(a.midi)));
      } else {
        ListBuilder<ArgumentList> arguments{nullptr, nullptr};
        for (const Arg& g : a.args)
          arguments = appended(arguments, g.name ? new_parameter_argument(c, g.name)
                                                 : new_number_argument(c, g.zahl));
        list = appended(list, new_call_action(c, a.name, arguments.first));
      }
    }
    return list.first;
  }
  TriggerDecl* trigger(const Ausl& a) {
    switch (a.art) {
      case 'k':
        return key_trigger(c, a.name);
      case 'h':
        return harmony_trigger(harmony_reference(c, a.vor, a.name, a.nach), trigger_harmony);
      case 'f':
        return harmony_trigger(harmony_reference(c, a.vor, a.name, a.nach), trigger_harmony_form);
      case 'm':
        return midi_in_trigger(c, byte_list(a.bytes));
      case 'd':
        return default_trigger(c);
    }
    return nullptr;
  }
};

class TabGen : public ::testing::Test {};

// The tones and tone system most cases use: c d e g of a major scale on key
// 60, with an octave period.
void grundlage(Programm& p) {
  p.intervall("OKTAVE", 2.0);
  p.intervall("QUINTE", 1.5);
  p.intervall("HT", 1.0594630943592953);
  p.tone("C", 440.0 / 1.681792830507429);  // 60 semitones exactly
  p.tone("D", "C", {{2, "HT"}});
  p.tone("E", "C", {{4, "HT"}});
  p.tone("G", "C", {{1, "QUINTE"}});
  p.tone_system(
      "DUR", 60,
      {"C", nullptr, "D", nullptr, "E", nullptr, nullptr, "G", nullptr, nullptr, nullptr, nullptr},
      {{1, "OKTAVE"}});
}

TEST_F(TabGen, WholeProgram) {
  Programm p;
  grundlage(p);
  p.taste_rel("HOCH", 2, '+');
  p.breite_abs("BREIT", "X", {"X"});
  p.fall("FALL", "A",
         {{false, 1, {ruf("HOCH")}}, {true, 0, {ruf("DUR")}}, {false, 2, {ruf("BREIT", {5})}}},
         {"A"});
  p.bund("BUND", {ruf("DUR"), ruf("HOCH"), midi_out({144, 60})});
  p.toene("TOENE", {{"@", {}}, {"@", {{1, "QUINTE"}}}, {nullptr, {}}, {"G", {}}});
  p.period("OKT", false, {{1, "OKTAVE"}});
  p.period("KLEINER", true, {{-1, "HT"}});
  p.taste_abs("AUF", 64);
  p.breite_rel("HALB", 2, '/');
  p.midi("AUS", {176, 7, 100});
  p.harmonie("DREI", {0, 4}, {7});
  Ausl ta = key("A");
  p.logik("L1", &ta, "DUR",
          {{harm("DREI"), {ruf("FALL", {"ABSTAND"})}},
           {key("B"),
            {ruf("BREIT", {5}), ruf("OKT"), ruf("KLEINER"), ruf("AUF"), ruf("HALB"), ruf("AUS")}},
           {sonst(), {ruf("HOCH")}}});
  Ausl fo = form("DREI", 0);
  p.logik("L2", &fo, "HOCH", {{midi_in({0x91, 60}), {ruf("BUND"), ruf("TOENE")}}});
  EXPECT_EQ(
      p.tabellen(),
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

TEST_F(TabGen, EmptyProgram) {
  Programm p;
  EXPECT_EQ(p.tabellen(),
            "harmony triggers:\nkey triggers:\nmidi triggers:\nconstants:\nrouting: 1:1-16\n");
}

TEST_F(TabGen, TriggerListsInDeclarationOrder) {
  // Two logics on the same key both stand in the global list, in order; a
  // harmony trigger whose pre-key is not in its harmony is left out
  // everywhere; a logic's rules keep their order.
  Programm p;
  grundlage(p);
  p.harmonie("DREI", {0, 4, 7});
  Ausl a = key("A");
  Ausl unmoeglich = harm("DREI", 5);
  p.logik(
      "ERSTE", &a, nullptr,
      {{key("X"), {ruf("DUR")}}, {unmoeglich, {ruf("DUR")}}, {harm("DREI", 4, 7), {ruf("DUR")}}});
  p.logik("ZWEITE", &a, nullptr, {});
  p.logik("DRITTE", &unmoeglich, nullptr, {{midi_in({176, 1}), {midi_out({144, 1, 2})}}});
  EXPECT_EQ(
      p.tabellen(),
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

TEST_F(TabGen, CaseBranchesAndBundles) {
  // The default branch written first still comes after the labelled ones; a
  // bundle naming a tone system, a logic and a retuning gives three actions
  // with their own names; one retuning called with different arguments gives
  // actions bound to different arrays; parameters passed on reach the
  // run-time parameters.
  Programm p;
  grundlage(p);
  p.taste_abs("SETZE", "K", {"K"});
  p.bund("WEITER", {ruf("SETZE", {"W"})}, {"W"});
  p.fall("WAHL", "S",
         {{true, 0, {ruf("SETZE", {7})}}, {false, -3, {ruf("SETZE", {5})}}, {false, 9, {}}}, {"S"});
  p.bund("ALLES", {ruf("DUR"), ruf("L"), ruf("SETZE", {5})});
  Ausl a = key("A");
  p.logik("L", &a, nullptr,
          {{key("1"), {ruf("WAHL", {"ZENTRUM"})}},
           {key("2"), {ruf("ALLES")}},
           {key("3"), {ruf("WEITER", {"ABSTAND"}), ruf("SETZE", {-4})}}});
  EXPECT_EQ(
      p.tabellen(),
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

TEST_F(TabGen, ToneSystemsWithEmptyPlaces) {
  Programm p;
  grundlage(p);
  p.tone_system("VIER", 48, {"C", nullptr, "E", "G"}, {{1, "QUINTE"}});
  p.tone_system("LEER", 60, {nullptr}, {{1, "OKTAVE"}});
  Ausl a = key("A");
  p.logik("L", &a, "VIER", {{key("B"), {ruf("LEER")}}});
  EXPECT_EQ(p.tabellen(),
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

TEST_F(TabGen, ChannelRedirections) {
  struct Row {
    std::vector<std::vector<int>> kanaele;
    std::string ergebnis;
  };
  const Row rows[] = {
      {{{3, 5, 5, 2}, {2, 6, 7, 1}, {1, 1, 4, 0}}, "routing: 1:1-4 2:6-7>1 3:5-5>1\n"},
      {{{1, 1, 16, 0}, {16, 0, 0, 1}}, "routing: 1:1-16 16:0-0>1\n"},
      {{{4, 1, 1, 4}}, "error: Die MIDI-Kan\xE4le h\xE4ngen gegenseitig voneinander ab"},
      {{{1, 1, 1, 2}, {2, 2, 2, 3}, {3, 3, 3, 1}},
       "error: Die MIDI-Kan\xE4le h\xE4ngen gegenseitig voneinander ab"},
  };
  for (const Row& r : rows) {
    Programm p;
    for (const auto& k : r.kanaele) p.kanal(k[0], k[1], k[2], k[3]);
    std::string d = p.tabellen();
    if (d.rfind("error: ", 0) != 0) d = d.substr(d.find("routing:"));
    EXPECT_EQ(d, r.ergebnis);
  }
}

TEST_F(TabGen, ValuesBeyondThePitchScaleAreRefused) {
  struct Row {
    const char* was;
    std::function<void(Programm&)> baue;
    const char* gerufen;
    std::string fehler;
  };
  const Row rows[] = {
      {"tone of a tone system",
       [](Programm& p) {
         p.tone("HOCH", 20000.0);
         p.tone_system("T", 60, {"HOCH"}, {{1, "OKTAVE"}});
       },
       "T", "error: Unzul\xE4ssiger Wert in HOCH"},
      {"period of a tone system",
       [](Programm& p) {
         p.intervall("RIESIG", 5000.0);
         p.tone_system("T", 60, {"C"}, {{1, "RIESIG"}});
       },
       "T", "error: Unzul\xE4ssiger Wert in T"},
      {"period retuning",
       [](Programm& p) {
         p.intervall("RIESIG", 5000.0);
         p.period("U", false, {{1, "RIESIG"}});
       },
       "U", "error: Unzul\xE4ssiger Wert in U"},
      {"tone setting",
       [](Programm& p) {
         p.intervall("RIESIG", 5000.0);
         p.toene("U", {{"C", {{1, "RIESIG"}}}});
       },
       "U", "error: Unzul\xE4ssiger Wert in U"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.was);
    Programm p;
    grundlage(p);
    r.baue(p);
    Ausl a = key("A");
    p.logik("L", &a, nullptr, {{key("B"), {ruf(r.gerufen)}}});
    EXPECT_EQ(p.tabellen(), r.fehler);
  }
}

TEST_F(TabGen, InternalErrorNamesTheGenerator) {
  // The consistency check refuses a logic triggered by ANSONSTEN; without it
  // the generator meets one and stops.
  Programm p;
  Ausl d = sonst();
  p.logik("L", &d, nullptr, {});
  EXPECT_EQ(p.tabellen(false), "error: Undefinierter Fehler in TABGEN   Zeile 13 !");
}

TEST_F(TabGen, GeneratedTablesDriveTheEngine) {
  // The global key A activates L with its initial tuning; the rule of L for
  // the same key is reached only through analyse_key_of_kind with flag 0, and
  // its retuning takes the anchor from ABSTAND.
  Programm p;
  grundlage(p);
  p.taste_abs("SETZE", "K", {"K"});
  Ausl a = key("A");
  p.logik("L", &a, "DUR", {{key("A"), {ruf("SETZE", {"ABSTAND"})}}});
  ASSERT_EQ(p.tabellen().substr(0, 17), "harmony triggers:");
  std::ostringstream log;
  testing_util::RecordingDevice device(log);
  Engine engine(*p.generated, device);
  engine.key_instrument = 6;
  engine.instrument(6).distance = 62;
  engine.analyse_key('a');
  EXPECT_EQ(tone_system_text(*engine.instrument(6).tone_system),
            "anker=60 breite=12 periode=12 ton=60 - 62 - 64 - - 67.019550 - - - -");
  engine.analyse_key('a');  // the logic again, not its rule
  engine.analyse_key_of_kind('a', 0);
  EXPECT_EQ(engine.instrument(6).tone_system->anchor, 62);
  EXPECT_EQ(log.str(),
            "\n  Action: #7 : L\n  Action: #7 : DUR\n  Action: #7 : L\n  Action: #7 : DUR\n  "
            "Action: #7 : SETZE");
}

// The 16 instruments share one global list; how far a logic's MIDI trigger
// has matched is still each instrument's own.
TEST_F(TabGen, GlobalTriggersAreSharedAndMidiScansKeptPerInstrument) {
  Programm p;
  grundlage(p);
  Ausl m = midi_in({0x90, 60, 62});
  p.logik("L", &m, "DUR", {});
  ASSERT_EQ(p.tabellen().substr(0, 17), "harmony triggers:");
  const RetuningTables& t = *p.generated;
  for (int i = 1; i < kInstrumentCount; ++i) EXPECT_EQ(t.midi_triggers[i], t.midi_triggers[0]) << i;
  std::ostringstream log;
  testing_util::RecordingDevice device(log);
  Engine engine(t, device);
  const MidiTrigger& trigger = *t.midi_triggers[0];
  for (int b : {0x90, 60, 0x91}) engine.analyse_midi_byte(b);
  EXPECT_EQ(engine.midi_scan(trigger, 0), trigger.first_byte + 2);
  EXPECT_EQ(engine.midi_scan(trigger, 1), trigger.first_byte + 1);
  EXPECT_EQ(engine.midi_scan(trigger, 2), trigger.first_byte);
  for (int b : {60, 62}) engine.analyse_midi_byte(b);
  EXPECT_EQ(log.str(), "\n  Action: #2 : L\n  Action: #2 : DUR");
}

// Whole tuning programs through the compile sequence, as the compile step
// runs them.
std::string tabellen_aus_text(const std::string& quelle) {
  // ctest runs the cases of this file in parallel processes: one file each.
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string pfad =
      testing::TempDir() + "tabgen_" + std::to_string(getpid()) + "_" + test->name() + ".klg";
  {
    std::ofstream datei(pfad, std::ios::binary);
    datei << quelle;
  }
  Compilation c;
  try {
    compile_tuning_program(c, pfad.c_str());
    std::unique_ptr<RetuningTables> tables = generate_retuning_tables(c);
    return dump_retuning_tables(c, *tables);
  } catch (const CompilerError&) {
    return "error: " + c.fatal_message;
  }
}

TEST_F(TabGen, TuningProgramText) {
  EXPECT_EQ(tabellen_aus_text("INTERVALL oktave = 2:1 quinte = 3:2\n"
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

TEST_F(TabGen, TuningProgramTextWithCyclicChannels) {
  EXPECT_EQ(tabellen_aus_text("MIDIKANAL 1 -> 1 [2] 2 -> 2 [1]\n"),
            "error: Die MIDI-Kan\xE4le h\xE4ngen gegenseitig voneinander ab");
}

}  // namespace
}  // namespace kvar
