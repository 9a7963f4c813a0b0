// The compile sequence: one whole compile of a tuning file into the declaration
// lists, with the default declarations, evaluation and checks.
#pragma once

#include <string>

namespace kvar {

class Compilation;

// Compiles the tuning file into the compilation `c` (compilation.h);
// returns only when it compiled without error.
void compile_tuning_program(Compilation& c, const char* filename);
// Formats the declaration counts of `c` into its declaration_counts_first
// and declaration_counts_second.
void format_declaration_counts(Compilation& c, bool withNames);

}  // namespace kvar
