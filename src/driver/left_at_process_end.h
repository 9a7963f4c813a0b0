// What a run leaves to the system when the process ends right after it
// (AfterRun in kvar_main.h): a large score's tree or document is a million
// pieces, and taking them apart one by one costs more than a tenth of a
// whole conversion, while the memory goes back with the process anyway.
// Builds with AddressSanitizer free it as always, so that their leak check
// still sees every other allocation.
#pragma once

#include <memory>

#include "guido/small_pool.h"

namespace kvar {

// Holds the owner of such a structure; when the process ends after the
// run, the structure is released from it (not destroyed) as the holder goes.
template <class T>
class LeftAtProcessEnd {
 public:
  LeftAtProcessEnd(std::unique_ptr<T>& owner, bool processEnds)
      : owner_(owner), leave_(processEnds && !kAddressSanitizer) {}
  ~LeftAtProcessEnd() {
    if (leave_) owner_.release();  // NOLINT(bugprone-unused-return-value): left on purpose
  }
  LeftAtProcessEnd(const LeftAtProcessEnd&) = delete;
  LeftAtProcessEnd& operator=(const LeftAtProcessEnd&) = delete;

 private:
  std::unique_ptr<T>& owner_;
  const bool leave_;
};

}  // namespace kvar
