// The comments in the separators that tokens keep, by the rules the
// scanner reads them with.
#pragma once

#include <string>

namespace kvar {

// The comments in a separator as the scanner reads them ("(*" opens a
// comment inside a % comment too; a line feed ends a % comment, even with
// such a comment open in it), each preceded by a blank, each % comment
// followed by a line feed and comments open at the end closed, so that the
// text can stand after any other separator. Empty when there is none.
std::string SeparatorComments(const char* sep);

// The first character of text that is neither white space nor part of a
// comment, by the same rules; nullptr when there is none.
const char* AfterSeparator(const char* text);

}  // namespace kvar
