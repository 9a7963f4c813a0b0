// The compile sequence: one whole compile of a tuning file into the declaration
// lists, with the default declarations, evaluation and checks.
#pragma once

#include <string>

namespace kvar {

// Compiles the tuning file into the calling thread's compilation
// (compilation.h); returns only when it compiled without error.
void compile_tuning_program(const char* filename);
// Formats the declaration counts into the compilation's
// declaration_counts_first and declaration_counts_second.
void format_declaration_counts(bool withNames);

}  // namespace kvar
