// A Compilation releases its arenas when it is destroyed, so that nothing
// it handed out outlives it.
#include "compiler/compilation.h"

namespace kvar {

Compilation::~Compilation() {
  release_syntax_arena(*this);
  release_runtime_arena(*this);
}

}  // namespace kvar
