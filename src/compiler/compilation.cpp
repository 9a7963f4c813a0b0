// The compilation of each thread: the one a CompilationScope installed, or
// else one the thread owns, made on first use. A Compilation releases its
// arenas when it is destroyed.
#include "compiler/compilation.h"

namespace kvar {

namespace {

thread_local Compilation* installed = nullptr;

}  // namespace

Compilation& compilation() {
  if (installed == nullptr) {
    // The thread's own compilation, for callers that install none; it
    // lives as long as the thread.
    thread_local Compilation own;
    return own;
  }
  return *installed;
}

Compilation::~Compilation() {
  CompilationScope scope(*this);
  release_syntax_arena();
  release_runtime_arena();
}

CompilationScope::CompilationScope(Compilation& c) : previous_(installed) { installed = &c; }

CompilationScope::~CompilationScope() { installed = previous_; }

}  // namespace kvar
