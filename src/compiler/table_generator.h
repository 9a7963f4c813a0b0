// The table generator: turns the compiled declaration lists into the
// retuning tables the engine plays (trigger lists per instrument, local
// trigger lists per logic, expanded action lists, the constant cache and the
// output routing table). Runs once per successful compile, under the
// compiler's error handling: its errors are compiler errors (CompilerError).
#pragma once

#include <memory>

#include "compiler/retuning_tables.h"

namespace kvar {

class Compilation;
struct ToneSystemDecl;  // a declared tone system (compiler/declarations.h)

// The bounds of the work one compile may make of its calls: a bundle that
// doubles at every level expands into 2^n actions, and a chain of
// retunings that call retunings is expanded by recursion. Real programs
// (tens of logics, bundles of a few dozen entries, calls a few levels deep)
// stay thousands of times below both.
constexpr long kMaxExpandedRecords = 1000000;
constexpr int kMaxCallDepth = 1000;

// Builds the tables from the logic_decls and the other declaration lists
// of `c`.
// The records live in the syntax arena of `c`: the tables are valid until
// the next compile releases it. Errors: 0 (internal, with "TABGEN" and the place
// number), 4 (arena), 49 (a value that does not fit the run-time records,
// with the declaration's name), 68 (cyclic MIDI channel redirection), 83
// (the calls expand into more than kMaxExpandedRecords records) and 84
// (calls nested deeper than kMaxCallDepth), both naming the outermost call
// being expanded.
std::unique_ptr<RetuningTables> generate_retuning_tables(Compilation& c);

// A tone system from frequencies: key anchor + i plays hz[i] (0: no tone)
// for i below width, every period period_cents higher. False, with ts
// unchanged, when the width is not 1..72 or a frequency or the period lies
// outside the pitch scale. A frequency at pitch value 0, which means no
// tone, is given the pitch one unit above.
bool tone_system_from_frequencies(int anchor, int width, const double* hz, double period_cents,
                                  ToneSystem& ts);

// The run-time form of a declared tone system, as a logic that switches to
// it gets it. Raises the compiler errors of the table generator (49 for a
// value outside the pitch scale), so it runs under the compiler's error
// handling.
ToneSystem tone_system_of(Compilation& c, struct ToneSystemDecl* t);

}  // namespace kvar
