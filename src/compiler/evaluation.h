// Evaluation of intervals and tones: after the parse, every interval becomes an
// absolute frequency ratio and every tone an absolute frequency, in dependency
// order, once cyclic definitions have been refused.
#pragma once

#include "compiler/declarations.h"

namespace kvar {

// Makes every interval of the list absolute (errors 26, 67, 46).
void evaluate_intervals(Compilation& c, IntervalDecl* list);
// Makes every tone of the list absolute; needs absolute intervals (27, 65,
// 26, 46); a tone whose frequency is not a positive finite number is
// refused (86).
void evaluate_tones(Compilation& c, ToneDecl* list);
// Product of the named intervals raised to their factors; 1.0 for none.
// Errors name `line`, the line of the declaration the terms belong to.
double terms_value(Compilation& c, IntervalTerm* list, int line = 0);
// Value of the first interval of that name in interval_decls.
double interval_value(Compilation& c, const char* name, int line = 0);
// Refuses a term naming no declared interval (error 32, naming construct_name).
void check_terms(Compilation& c, IntervalTerm* list, const char* construct_name, int line = 0);

}  // namespace kvar
