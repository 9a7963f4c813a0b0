// Evaluation of intervals and tones: after the parse, every interval becomes an
// absolute frequency ratio and every tone an absolute frequency, in dependency
// order, once cyclic definitions have been refused.
#pragma once

#include "compiler/declarations.h"

namespace kvar {

// Makes every interval of the list absolute (errors 26, 67, 46).
void berechne_intervalle_absolut(intervall* liste);
// Makes every tone of the list absolute; needs absolute intervals (27, 65, 26, 46).
void berechne_toene_absolut(ton* liste);
// Product of the named intervals raised to their factors; 1.0 for none.
double get_wert_komplex_intervall(komplex_intervall* liste);
// Value of the first interval of that name in list_of_intervalle.
double get_intervall_wert(const char* name);
// Refuses a term naming no declared interval (error 32, naming konstrukt_name).
void check_komplex_intervall(komplex_intervall* liste, const char* konstrukt_name, int zeile = 0);

}  // namespace kvar
