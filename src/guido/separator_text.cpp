// The comments in a separator, found by the scanner's rules: "(*" opens a
// nestable comment (also inside a % comment), "*)" closes one, "%" opens a
// comment that the line feed ends.
#include "guido/separator_text.h"

namespace kvar {

std::string SeparatorComments(const char* sep) {
  std::string comments;
  if (!sep) return comments;
  int depth = 0;
  bool percent = false;
  for (const char* c = sep; *c; ++c) {
    bool inside = depth > 0 || percent;
    if (*c == '\n') {  // ends a % comment, even one with a (* *) comment open in it
      if (inside) comments += '\n';
      percent = false;
    } else if (c[0] == '(' && c[1] == '*') {
      if (!inside) comments += ' ';
      comments += "(*";
      ++c;
      ++depth;
    } else if (depth > 0) {
      comments += *c;
      if (c[0] == '*' && c[1] == ')') {
        comments += ')';
        ++c;
        --depth;
      }
    } else if (percent) {
      comments += *c;
    } else if (*c == '%') {
      comments += " %";
      percent = true;
    }
  }
  // Whatever follows must not fall into a comment open at the end.
  for (; depth > 0; --depth) comments += "*)";
  if (percent) comments += '\n';
  return comments;
}

const char* AfterSeparator(const char* text) {
  if (!text) return nullptr;
  int depth = 0;
  bool percent = false;
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') {
      percent = false;
    } else if (c[0] == '(' && c[1] == '*') {
      ++c;
      ++depth;
    } else if (depth > 0) {
      if (c[0] == '*' && c[1] == ')') {
        ++c;
        --depth;
      }
    } else if (*c == '%') {
      percent = true;
    } else if (!percent && *c != ' ' && *c != '\t') {
      return c;
    }
  }
  return nullptr;
}

}  // namespace kvar
