// Entity references in a document (&name; other than the five that XML
// predefines). The parser expands none of them and cannot tell a reference
// from the same letters written as text ("&amp;name;"), so it would write
// every reference back as text. Before the text is parsed, the "&" of each
// reference is changed to a mark byte, a control character the document
// holds nowhere else; after the parse, the marks outside element text and
// attribute values (comments, the DOCTYPE, ...) become "&" again, and a
// reference in a value to an internal entity the DOCTYPE declares is
// expanded, as XML defines it. A reference to an external entity, an
// undeclared one, or one whose text would hold markup or grow too large
// (a billion laughs) is kept as written: its mark stays in the value, and
// the writer turns it back into "&". Nothing is ever fetched: external
// entities and DTDs are not read.
#pragma once

#include <cstddef>
#include <ostream>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace kvar {
namespace musicxml {

class EntityReferences {
 public:
  // Marks the references in text (size bytes, to be parsed in place next).
  // Marks nothing when there is none, or no mark byte is free.
  void Mark(char* text, size_t size);
  // After text was parsed into document: restores and expands, as above.
  void Resolve(pugi::xml_document& document);

  // Whether a reference is kept in an element's text or attribute value.
  bool Kept() const { return kept_; }
  // text, with a kept reference shown as written.
  std::string Shown(std::string_view text) const;
  // Writes node as pugixml prints it with flags, kept references as
  // written.
  void Print(pugi::xml_node node, unsigned flags, std::ostream& out) const;

 private:
  char mark_ = 0;  // 0: no reference was marked
  bool kept_ = false;
  size_t size_ = 0;  // of the text: expansions may add as much
};

}  // namespace musicxml
}  // namespace kvar
