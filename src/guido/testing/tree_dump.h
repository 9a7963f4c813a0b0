// The canonical text dump of a token tree, for tests.
#pragma once

#include <string>

#include "guido/token_tree.h"

namespace kvar {

// A canonical multi-line description of a chain and everything it owns, one
// token per line, nested contents and parameters indented; texts quoted with
// C escapes, absent texts as null. For tests and diagnostics.
std::string DumpTree(const GuidoToken* first);

}  // namespace kvar
