// Writing a token chain as GUIDO text: the state one writing carries from
// token to token. GuidoToken::Stream (token_tree.h) does the writing.
#pragma once

#include <cstdint>
#include <vector>

#include "guido/frac.h"
#include "guido/token_tree.h"

namespace kvar {

// The text of a real parameter kept for the next parameter of that value
// (GuidoParamReal writes the alterations of a retuned score, few distinct
// values over and over).
struct KeptRealText {
  double x = 0;
  unsigned char length = 0;  // 0: the entry is empty
  char text[15];
};

struct GuidoWriteState : GuidoCarriedValues {
  // Written for the wider GUIDO syntax (see GuidoParam), as the /guido option
  // reads and writes scores; otherwise for the original subset.
  bool WideSyntax = false;
  // The texts of the reals written last, found by a hash of the value's
  // bits; 1024 entries once the first real has been written.
  std::vector<KeptRealText> KeptReals;

  // Sets the state to the start of a file, as the scanner starts reading
  // one: octave 1 and a quarter are what a note outside all brackets is
  // read with. In the original syntax the state is the initial one (0 and
  // 0/1, so the first note writes its octave and duration) with those start
  // values carried, so that a first note of octave 0 still writes its
  // octave; in the wider syntax it is octave 1 and a quarter. Call before
  // writing a whole score.
  void Start();
};

}  // namespace kvar
