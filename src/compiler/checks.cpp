// Name resolution and consistency checks.
//
// The parser accepts names before their declarations, so references are
// resolved here, once the whole program is read and its intervals and tones
// are evaluated. The check walks the lists in a fixed order (tone systems,
// retunings, call cycles, logics, MIDI channels) and stops at the first error.
// On the way it makes three corrections that the table generator relies on:
// the run-time parameter arguments of logic calls get their numbers, the
// channel bits of MIDI-input status bytes are cleared, and harmony triggers
// whose pre- or post-key is no key of their harmony are marked impossible
// (`key_before` -2). Warnings go to compiler_warning, which shows nothing.
#include "compiler/checks.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/compilation.h"
#include "compiler/cycle_search.h"
#include "compiler/evaluation.h"
#include "compiler/messages.h"

namespace kvar {

namespace {

bool same_name(const char* a, const char* b) {
  // A null on either side compares unequal, even two nulls, so an absent name matches no keyword
  // and no reference tone, and strcmp is not handed a null pointer.
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Declarations may lack a name; the message then gets an empty string in its place instead of a
// null pointer.
const char* text(const char* s) { return s != nullptr ? s : ""; }

// A call inside a bundle or a case branch: a retuning must get one argument per
// parameter; a tone system or a logic takes none.
void check_call_in_retuning(Compilation& c, ActionList* action, const char* retuning_name, int line,
                            CompilerErrorNumber error_with_parameters) {
  // Reads the call member of the union, so the caller must already have tested the action's kind.
  // The name is looked up among retunings first: if a tone system or logic shares it, the
  // retuning's parameter count decides.
  const char* name = action->u.action_decl_call.name;
  int arguments = argument_count(action->u.action_decl_call.arguments);
  if (RetuningDecl* u = find_retuning(c, name, c.retuning_decls)) {
    if (parameter_count(u->parameters) != arguments)
      fatal_error_at(c, line, kErrorParametersDoNotMatch, text(retuning_name), text(name));
  } else if (find_tone_system(c, name, c.tone_system_decls) != nullptr ||
             find_logic(c, name, c.logic_decls) != nullptr) {
    // `error_with_parameters` lets bundles and case branches share this code and still raise their
    // own error.
    if (arguments != 0)
      fatal_error_at(c, line, error_with_parameters, text(retuning_name), text(name));
  } else {
    // The names change places here: the unknown callee comes first and the retuning that contains
    // the call second, unlike in the two errors above.
    fatal_error_at(c, line, kErrorUnknownRetuningInRetuning, text(name), text(retuning_name));
  }
}

// Actions of another kind, such as MIDI output, are passed over without a check. An empty list is
// accepted.
void check_calls_in_retuning(Compilation& c, ActionList* actions, const char* retuning_name,
                             int line, CompilerErrorNumber error_with_parameters) {
  for (; actions != nullptr; actions = actions->next)
    if (actions->kind == action_decl_call)
      check_call_in_retuning(c, actions, retuning_name, line, error_with_parameters);
}

void check_tone_systems(Compilation& c) {
  for (ToneSystemDecl* s = c.tone_system_decls; s != nullptr; s = s->next) {
    // Anchor, tones and period of a Scala tone system come from its files.
    if (s->scala != nullptr) continue;
    check_terms(c, s->period, s->name, s->line);
    // Both limits are allowed: 24 and 108 pass, 23 and 109 are errors.
    if (s->key < 24 || s->key > 108)
      fatal_error_at(c, s->line, kErrorKeyOutOfRange, s->key, text(s->name));
    // A tone without a name is an empty position of the tone system and needs no declaration; each
    // named one must be found among the declared tones.
    for (ToneDecl* t = s->tones; t != nullptr; t = t->next)
      if (t->name != nullptr && find_tone(c, t->name, c.tone_decls) == nullptr)
        fatal_error_at(c, s->line, kErrorUnknownToneInToneSystem, t->name, text(s->name));
  }
}

void check_retunings(Compilation& c) {
  for (RetuningDecl* u = c.retuning_decls; u != nullptr; u = u->next) {
    switch (u->kind) {
      // These five kinds refer to no tone, term or call that is checked here. They are still
      // listed, because a kind that is missing from the switch ends in the internal error of the
      // default branch.
      case retuning_anchor_absolute:
      case retuning_anchor_relative:
      case retuning_width_absolute:
      case retuning_width_relative:
      case retuning_midi_out:
        break;
      case retuning_tones_changed:
        for (ToneDecl* t = u->u.retuning_tones_changed.tones; t != nullptr; t = t->next) {
          if (t->name == nullptr) continue;
          // This test has to come before the next one, which reads the relative member of the
          // union; an absolute tone holds no valid data there.
          if (t->kind == tone_decl_absolute)
            fatal_error_at(c, u->line, kErrorToneNotRelative, text(u->name), t->name);
          // A changed tone must be expressed relative to itself, so its name and its reference
          // tone have to be equal. A difference is reported as an internal error, not as a mistake
          // in the program.
          if (!same_name(t->name, t->u.tone_decl_relative.reference_tone))
            fatal_error(c, kErrorInternal, "check_konsistenz", __LINE__);
          // Names beginning with '@' are exempt from the lookup among the declared tones, but
          // their terms are checked like those of the others.
          if (t->name[0] != '@' && find_tone(c, t->name, c.tone_decls) == nullptr)
            fatal_error_at(c, u->line, kErrorUnknownToneInRetuning, t->name, text(u->name));
          check_terms(c, t->u.tone_decl_relative.terms, u->name, u->line);
        }
        break;
      case retuning_period_absolute:
        check_terms(c, u->u.retuning_period_absolute.terms, u->name, u->line);
        break;
      case retuning_period_relative:
        check_terms(c, u->u.retuning_period_relative.terms, u->name, u->line);
        break;
      case retuning_bundle:
        check_calls_in_retuning(c, u->u.retuning_bundle.actions, u->name, u->line,
                                kErrorBundleCallHasParameters);
        break;
      case retuning_case: {
        CaseList* branches = u->u.retuning_case.branches;
        // Each label is compared only with the branches after it, which covers every pair once.
        // With labels 1, 2, 1 the first branch finds the third and the error names label 1. Else
        // branches have no label to compare and are left out on both sides.
        for (CaseList* branch = branches; branch != nullptr; branch = branch->next)
          if (!branch->is_default && label_in_branches(branch->case_label, branch->next))
            fatal_error_at(c, u->line, kErrorDuplicateBranch, branch->case_label, text(u->name));
        int else_count = 0;
        for (CaseList* branch = branches; branch != nullptr; branch = branch->next) {
          // The short circuit makes the counter advance on else branches only, so the first one
          // passes and the second one raises the error.
          if (branch->is_default && ++else_count > 1)
            fatal_error_at(c, u->line, kErrorSecondElseBranch, text(u->name));
          check_calls_in_retuning(c, branch->actions, u->name, u->line,
                                  kErrorCaseCallHasParameters);
        }
        break;
      }
      default:
        fatal_error(c, kErrorInternal, "check_konsistenz", __LINE__);
    }
  }
}

// Calls between retunings and logics must not go round in a circle: a bundle or
// a case calls the retunings and logics its actions name, a logic the retuning
// of its initial tuning. Nodes are all retunings in list order, then all
// logics; a name denotes the first node of that name, so a retuning wins over a
// logic of the same name.
void check_call_cycles(Compilation& c) {
  // Names and lines are stored by node number, in the same order in which the edges are added
  // below; both passes must walk the lists alike or the edges belong to the wrong nodes.
  std::vector<const char*> node_name;
  std::vector<int> node_line;
  for (RetuningDecl* u = c.retuning_decls; u != nullptr; u = u->next) {
    node_name.push_back(u->name);
    node_line.push_back(u->line);
  }
  for (LogicDecl* l = c.logic_decls; l != nullptr; l = l->next) {
    node_name.push_back(l->name);
    node_line.push_back(l->line);
  }

  // emplace keeps an existing entry, so a repeated name stays bound to its lowest node number.
  // That is what makes a retuning win over a logic of the same name. Nameless nodes get a number
  // but cannot be called.
  std::unordered_map<std::string_view, int> first_node;
  for (int i = 0; i < static_cast<int>(node_name.size()); ++i)
    if (node_name[i] != nullptr) first_node.emplace(node_name[i], i);
  auto is_node = [&](const char* name) { return name != nullptr && first_node.count(name) != 0; };
  auto index = [&](const char* name) {
    if (!is_node(name)) fatal_error(c, kErrorUnknownRetuning, text(name));
    return first_node.at(name);
  };

  Dependencies graph(node_name.size());
  // A call to a tone system yields no edge, since tone systems are not nodes and call nothing.
  // Unknown names were already refused by check_retunings, which must therefore run first.
  auto edges_of_actions = [&](int i, ActionList* a) {
    for (; a != nullptr; a = a->next)
      if (a->kind == action_decl_call && is_node(a->u.action_decl_call.name))
        graph[i].push_back(index(a->u.action_decl_call.name));
  };
  // The counter runs on from the retunings into the logics: with three retunings and two logics,
  // the retunings are nodes 0 to 2 and the logics 3 and 4.
  int i = 0;
  for (RetuningDecl* u = c.retuning_decls; u != nullptr; u = u->next, ++i) {
    if (u->kind == retuning_bundle) {
      edges_of_actions(i, u->u.retuning_bundle.actions);
    } else if (u->kind == retuning_case) {
      for (CaseList* branch = u->u.retuning_case.branches; branch != nullptr; branch = branch->next)
        edges_of_actions(i, branch->actions);
    }
  }
  // Initial tunings have not been resolved yet at this point, so an unknown one is skipped here
  // and reported later by check_logics. The calls in a logic's rules add no edges; only its
  // initial tuning does.
  for (LogicDecl* l = c.logic_decls; l != nullptr; l = l->next, ++i)
    if (l->initial_tuning != nullptr &&
        find_retuning(c, l->initial_tuning, c.retuning_decls) != nullptr)
      graph[i].push_back(index(l->initial_tuning));
  // find_cycle requires sorted dependencies, and the order determines which cycle is reported
  // first.
  sort_dependencies(graph);

  // The error carries the line of the calling node a, whose call to j closes the circle. A
  // retuning that calls itself is reported with a equal to j.
  find_cycle(graph, [&](int a, int j) {
    fatal_error_at(c, node_line[a], kErrorCyclicCalls, text(node_name[a]), text(node_name[j]));
  });
}

void check_logics(Compilation& c) {
  for (LogicDecl* l = c.logic_decls; l != nullptr; l = l->next) {
    check_trigger(c, l->trigger, l->name, l->line);
    // Else makes sense among the rules of a logic, where it stands for the remaining cases, but
    // not as the trigger that calls the logic itself.
    if (l->trigger != nullptr && l->trigger->kind == trigger_default)
      fatal_error_at(c, l->line, kErrorLogicCalledWithElse, text(l->name));
    // A tone system of that name settles the matter, and retunings are searched only when there is
    // none. The initial tuning is a bare name without arguments, so a retuning used here must have
    // no parameters.
    if (l->initial_tuning != nullptr &&
        find_tone_system(c, l->initial_tuning, c.tone_system_decls) == nullptr) {
      RetuningDecl* u = find_retuning(c, l->initial_tuning, c.retuning_decls);
      if (u == nullptr)
        fatal_error_at(c, l->line, kErrorUnknownInitialTuning, l->initial_tuning, text(l->name));
      if (parameter_count(u->parameters) != 0)
        fatal_error_at(c, l->line, kErrorInitialTuningHasParameters, text(l->name),
                       l->initial_tuning);
    }
    int else_count = 0;
    for (RuleDecl* a = l->rules; a != nullptr; a = a->next) {
      // A logic may lack a trigger, which check_trigger accepts, but a rule may not: its kind is
      // read right after this.
      if (a->trigger == nullptr) fatal_error(c, kErrorInternal, "check_konsistenz", __LINE__);
      check_trigger(c, a->trigger, l->name, l->line);
      if (a->trigger->kind == trigger_default) {
        // A second else is an error, while a single else that is followed by further rules only
        // draws a warning.
        if (++else_count > 1) fatal_error_at(c, l->line, kErrorSecondElseTrigger, text(l->name));
        if (a->next != nullptr) compiler_warning(c, kWarningElseNotLast, text(l->name));
      }
      check_actions(c, a->action, l->name, l->line);
    }
  }
}

// A channel range [von, bis] that starts strictly below the other's start and
// ends strictly inside the other.
bool really_overlap(const InstrumentDecl* a, const InstrumentDecl* b) {
  // The relation is one-sided, so callers test both orders. Ranges 1-5 and 3-8 overlap this way: 1
  // < 3, 5 > 3 and 5 < 8. A range nested in another, such as 3-5 in 1-16, does not count.
  return a->midi_from < b->midi_from && a->midi_to > b->midi_from && a->midi_to < b->midi_to;
}

void check_instruments(Compilation& c) {
  // Indexed directly by channel number, 1 to 16. Slot 0 takes the range 0-0 and is left out of the
  // search for unused channels below.
  bool channel_used[17] = {};
  for (InstrumentDecl* i = c.instrument_decls; i != nullptr; i = i->next) {
    if (i->midi_from == 0 && i->midi_to == 0) {
      channel_used[0] = true;
    } else {
      // The bounds test keeps a range beyond 0 to 16 from writing outside the array.
      for (int k = i->midi_from; k <= i->midi_to; ++k)
        if (k >= 0 && k <= 16) channel_used[k] = true;
    }
    // Starting behind i visits each pair once and does not compare a range with itself.
    for (InstrumentDecl* j = i->next; j != nullptr; j = j->next)
      if (really_overlap(i, j) || really_overlap(j, i))
        compiler_warning(c, kWarningOverlappingChannels, i->midi_in, j->midi_in);
  }
  for (int k = 1; k <= 16; ++k) {
    if (!channel_used[k]) {
      compiler_warning(c, kWarningUnusedChannels);
      // One warning stands for all unused channels.
      break;
    }
  }
}

}  // namespace

// Runs before check_consistency, so the called names may still be unresolved here; only the
// arguments are looked at. Literal numbers stay as they are, and each parameter must be one of the
// two run-time values, spelled exactly in capitals in either language.
void number_runtime_parameters(Compilation& c) {
  for (LogicDecl* l = c.logic_decls; l != nullptr; l = l->next) {
    for (RuleDecl* r = l->rules; r != nullptr; r = r->next) {
      for (ActionList* a = r->action; a != nullptr; a = a->next) {
        if (a->kind != action_decl_call) continue;
        for (ArgumentList* arg = a->u.action_decl_call.arguments; arg != nullptr; arg = arg->next) {
          if (arg->argument.kind == argument_number) continue;
          if (arg->argument.kind != argument_parameter)
            fatal_error(c, kErrorInternal, "setze_nummer_von_abstand_und_zentrum", __LINE__);
          const char* name = arg->argument.u.parameter.parameter_name;
          if (same_name(name, "ABSTAND") || same_name(name, "DISTANCE"))
            arg->argument.u.parameter.parameter_index = 0;
          else if (same_name(name, "ZENTRUM") || same_name(name, "CENTER"))
            arg->argument.u.parameter.parameter_index = 1;
          else
            fatal_error_at(c, l->line, kErrorUnknownParameterInCall, text(name),
                           text(a->u.action_decl_call.name), text(l->name));
        }
      }
    }
  }
}

// Returns 0 for an empty list.
int key_in_list(int key, HarmonyKey* walk) {
  for (; walk != nullptr; walk = walk->next)
    if (walk->key == key) return 1;
  return 0;
}

// Searches from `walk` onwards, so a caller looking for duplicates passes the branch after its
// own; otherwise a label would find itself.
int label_in_branches(double case_label, CaseList* walk) {
  const int label = static_cast<int>(case_label);
  for (; walk != nullptr; walk = walk->next)
    if (!walk->is_default && walk->case_label == label) return 1;
  return 0;
}

// Shared by logics and their rules; `name` and `line` belong to the enclosing logic and serve the
// messages. A missing trigger is accepted.
void check_trigger(Compilation& c, TriggerDecl* trigger, const char* name, int line) {
  if (trigger == nullptr) return;
  switch (trigger->kind) {
    case trigger_key:
    case trigger_default:
      return;
    case trigger_harmony:
    case trigger_harmony_form: {
      // Taken by reference, because the mark set below must reach the stored declaration.
      auto& h = trigger->u.trigger_harmony;
      HarmonyDecl* declaration = find_harmony(c, h.name, c.harmony_decls);
      if (declaration == nullptr)
        fatal_error_at(c, line, kErrorUnknownHarmony, text(h.name), text(name));
      // -1 means that no key was given, so there is nothing to look up. The mark -2 differs from
      // it and keeps an impossible trigger distinct from one without a pre-key.
      if (h.key_before != -1 && !key_in_list(h.key_before, declaration->keys)) {
        compiler_warning(c, kWarningImpossibleHarmonyTrigger, text(name));
        h.key_before = -2;
      }
      // An unsuitable post-key is marked in `key_before` too, so that one field tells whether the
      // trigger is impossible. `key_after` keeps its value.
      if (h.key_after != -1 && !key_in_list(h.key_after, declaration->keys)) {
        compiler_warning(c, kWarningImpossibleHarmonyTrigger, text(name));
        h.key_before = -2;
      }
      return;
    }
    case trigger_midi_in: {
      MidiByteList* m = trigger->u.trigger_midi_in.midi_bytes;
      if (m == nullptr) return;
      if (m->midi_bytes < 128 || m->midi_bytes > 255)
        fatal_error_at(c, line, kErrorBadMidiCode, text(name), "Statusbyte");
      // The low four bits of a status byte hold the channel. For example 147 (0x93) becomes 144
      // (0x90), with a warning; 144 itself passes unchanged.
      if ((m->midi_bytes & 0x0F) != 0) {
        m->midi_bytes &= 0xF0;
        compiler_warning(c, kWarningMidiTriggerCorrected, text(name));
      }
      // The bytes after the status byte are data bytes, which in MIDI have the top bit clear and
      // so end at 127.
      for (m = m->next; m != nullptr; m = m->next)
        if (m->midi_bytes < 0 || m->midi_bytes > 127)
          fatal_error_at(c, line, kErrorBadMidiCode, text(name), "Datenbyte");
      return;
    }
  }
  // Reached only by a kind that no case above handles, since each of them returns.
  fatal_error(c, kErrorInternal, "check_ausloeser", __LINE__);
}

void check_actions(Compilation& c, ActionList* actions, const char* name, int line) {
  for (; actions != nullptr; actions = actions->next) {
    if (actions->kind == action_decl_midi_out) {
      MidiByteList* m = actions->u.action_decl_midi_out.midi_bytes;
      // A first byte that is no status byte only draws a warning; the loop below then decides
      // about the error. A first byte of 100 is thus accepted with a warning, while 300 is
      // refused.
      if (m != nullptr && (m->midi_bytes < 128 || m->midi_bytes > 255))
        compiler_warning(c, kWarningMidiTriggerCorrected, text(name));
      for (; m != nullptr; m = m->next)
        if (m->midi_bytes < 0 || m->midi_bytes > 255)
          fatal_error_at(c, line, kErrorBadMidiCode, text(name), "Byte 0..255");
      continue;
    }
    const char* callee = actions->u.action_decl_call.name;
    RetuningDecl* u = find_retuning(c, callee, c.retuning_decls);
    ToneSystemDecl* s = find_tone_system(c, callee, c.tone_system_decls);
    LogicDecl* l = find_logic(c, callee, c.logic_decls);
    // Counts in how many of the three lists the name occurs. None is an error, more than one a
    // warning. If a retuning with two parameters and a tone system share a name, the warning is
    // given and two arguments are expected, as the retuning decides.
    int matches = (u != nullptr) + (s != nullptr) + (l != nullptr);
    if (matches == 0) fatal_error_at(c, line, kErrorUnknownAction, text(callee), text(name));
    if (matches > 1) compiler_warning(c, kWarningAmbiguousTrigger, text(callee), text(name));
    int arguments = argument_count(actions->u.action_decl_call.arguments);
    int expected = u != nullptr ? parameter_count(u->parameters) : 0;
    if (arguments != expected)
      fatal_error_at(c, line, kErrorArgumentCount, text(name), text(callee));
  }
}

void check_consistency(Compilation& c) {
  // Must come first: find_tone returns this tone for an absent name, and the checks below look up
  // tones.
  create_nameless_tone(c);
  check_tone_systems(c);
  check_retunings(c);
  check_call_cycles(c);
  check_logics(c);
  check_instruments(c);
}

}  // namespace kvar
