// A Compilation releases its arena when it is destroyed, so that nothing
// it handed out outlives it.
#include "compiler/compilation.h"

namespace kvar {

Compilation::~Compilation() { release_syntax_arena(*this); }

}  // namespace kvar
