// The compile sequence: one whole compile of a tuning file into the declaration
// lists, with the default declarations, evaluation and checks.
#pragma once

#include <string>

namespace kvar {

// Declaration counts formatted by format_declaration_counts; rewritten by each call.
extern std::string declaration_counts_first;
extern std::string declaration_counts_second;

// Compiles the tuning file; returns only when it compiled without error.
void compile_tuning_program(const char* filename);
void format_declaration_counts(bool withNames);

}  // namespace kvar
