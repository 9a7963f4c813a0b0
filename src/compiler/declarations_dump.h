// Canonical text of the declaration lists, one line per declaration, for tests
// and for inspecting what a tuning program compiled to.
#pragma once

#include <string>

namespace kvar {

class Compilation;

// All lists from the list heads of `c`, in the order intervals, tones, tone systems,
// retunings, harmonies, logics, instruments.
std::string dump_declarations(const Compilation& c);

}  // namespace kvar
