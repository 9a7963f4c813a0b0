// Canonical text forms of the run-time tables, for tests and diagnosis: the
// trigger lists, the expanded actions with their bindings, the constant cache
// and the routing table, and the text of a tone system.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/retuning_tables.h"

namespace kvar {

class Compilation;

// A pitch or interval value in semitones: "60" for whole semitones, else
// with six decimals; "-" for 0 (a silent tone).
std::string semitones_text(int32_t v);

// "anker=60 breite=12 periode=12 ton=60 61 - 63 ...": the tones below breite,
// "!" for a tone silent because it left the pitch scale.
std::string tone_system_text(const ToneSystem& t);

// Tables built by generate_retuning_tables from `c` (the logics are named
// from its declaration list). The global triggers are shown once, from
// instrument 1, followed by a line for every instrument whose list differs
// from it (not sharing the same actions).
std::string dump_retuning_tables(const Compilation& c, const RetuningTables& tables);

}  // namespace kvar
