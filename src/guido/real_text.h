// The text of a real parameter as the writer gives it (see real_text.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "guido/token_writer.h"

namespace kvar {

// x in fixed notation: the shortest text of up to seventeen decimals that
// the reader reads back as exactly x, or ten decimals where there is none.
std::string FixedText(double x);

// The text printf's %g gives a whole number of millionths between -0.5
// and 0.5 of at least 0.0001 in magnitude, through the texts kept in kept
// (1024 entries, made when empty); false for any other value.
bool KeptMillionthsText(double x, std::vector<KeptRealText>& kept, const char*& text,
                        size_t& length);

}  // namespace kvar
