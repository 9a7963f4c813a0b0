// The compile sequence: one whole compile of a tuning file into the declaration
// lists, with the default declarations, evaluation and checks.
#pragma once

#include <string>

namespace kvar {

// Declaration counts formatted by calc_declaration_numbers; rewritten by each call.
extern std::string sd1;
extern std::string sd2;

// Compiles the tuning file; returns only when it compiled without error.
void klangor_programm_einlesen(const char* filename);
void calc_declaration_numbers(bool withNames);

}  // namespace kvar
