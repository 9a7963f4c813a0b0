// The tag table: the names of the tags the program knows, by id.
#pragma once

namespace kvar {

// The tag table: long names by id (entry 0 empty), and the short forms of
// ids 0 to 5 (5 is the bar line "|"). Id 51 is the program's own tag.
const int TagCount = 52;
extern const char* const Tags[TagCount];
extern const char* const TagShorts[6];

// The id of a tag name and, in *registered, its table entry. Long names are
// tried first, then short forms; an absent name gives 0. A name not in the
// table gives -1 and sets *registered to nullptr.
int GetTagId(const char* name, const char** registered);

}  // namespace kvar
