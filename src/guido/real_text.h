// Real parameters and their text: the value the reader gives a text, and
// the text the writer gives a value (see real_text.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "guido/token_writer.h"

namespace kvar {

// The value the reader gives the real parameter text "integer.digits": the
// integer part exactly, the fraction in single precision (divided by ten
// once per digit, or, for more digits than 32 bits hold, as one decimal
// fraction), with the sign of the integer part (negative: it was written
// with "-").
double ParamRealValue(long integer, bool negative, const std::string& digits);

// x in fixed notation: the shortest text of up to seventeen decimals that
// the reader reads back as exactly x, or ten decimals where there is none.
std::string FixedText(double x);

// The text printf's %g gives a whole number of millionths between -0.5
// and 0.5 of at least 0.0001 in magnitude, through the texts kept in kept
// (1024 entries, made when empty); false for any other value.
bool KeptMillionthsText(double x, std::vector<KeptRealText>& kept, const char*& text,
                        size_t& length);

}  // namespace kvar
