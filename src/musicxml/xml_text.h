// An XML document read from bytes and written back as UTF-8 text. The
// parser keeps everything a score holds besides its notes, in document
// order: the declaration, the DOCTYPE, comments, processing instructions
// and the blanks between elements, so that the written document differs
// from the read one only where a writer changed it. The text is parsed in
// place (the document's names and values live in it); the line starts are
// noted before, since parsing rewrites escapes and line ends inside the
// text. A UTF-16 document is turned into UTF-8 first (its declaration then
// says UTF-8), so that offsets count in the text that was parsed. A zero
// byte, which XML text cannot hold and the parser would take for the end
// of the text, is refused where it stands, and so is UTF-32 text. Entity
// references are expanded or kept as written (entities.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "musicxml/entities.h"
#include "musicxml/errors.h"
#include "musicxml/huge_pages.h"

namespace kvar {
namespace musicxml {

class XmlText {
 public:
  // Parses bytes. False, with error set (the parser's message, line and
  // column), when the document is not well-formed.
  bool Parse(HugeText bytes, Error* error);
  // Frees what Place needs, once no more places are asked for.
  void ReleasePlaces() {
    HugeVector<uint64_t>().swap(line_feeds_);
    HugeVector<uint64_t>().swap(feeds_before_);
  }

  pugi::xml_document& Document() { return document_; }
  // A value of the document as it is to be shown (in a message or as keys):
  // an entity reference kept unexpanded as written.
  std::string Shown(std::string_view value) const { return entities_.Shown(value); }
  pugi::xml_node Root() const { return document_.document_element(); }
  // How many <note> start tags the text held, at most (some may stand in
  // comments or CDATA): what a reader makes its note lists for, counted
  // in the text before it was parsed rather than by a walk of the nodes.
  size_t NoteTagsAtMost() const { return note_tags_; }

  // Line and column (from 1; the column counts characters) of offset into
  // the parsed text, and of a node; 0, 0 when unknown.
  void Place(ptrdiff_t offset, int64_t* line, int64_t* column) const;
  // A node's place is that of its "<".
  void Place(pugi::xml_node node, int64_t* line, int64_t* column) const {
    ptrdiff_t at = node.offset_debug();
    Place(node.type() == pugi::node_element && at > 0 ? at - 1 : at, line, column);
  }

  // The document as UTF-8 text: its top-level nodes one a line, everything
  // inside the root as it was read. A declaration of another encoding is
  // changed to UTF-8.
  void Write(std::ostream& out);

 private:
  // The line feeds the text had before it was parsed: one bit a byte (bit
  // i % 64 of word i / 64 is set where byte i was a line feed), and how many
  // came before every kFeedBlockWords words, so that a place is counted
  // from the nearest block. An eighth of the text, where a list of the
  // line starts took eight bytes a line.
  static constexpr size_t kFeedBlockWords = 64;
  HugeText text_;  // the UTF-8 text, parsed in place (offsets point into it)
  HugeVector<uint64_t> line_feeds_;
  HugeVector<uint64_t> feeds_before_;
  size_t note_tags_ = 0;
  EntityReferences entities_;
  pugi::xml_document document_;
};

// The bytes of a UTF-16 document (with or without a byte order mark) as
// UTF-8; false for bytes that are not UTF-16 text.
bool Utf16ToUtf8(std::string_view bytes, std::string* utf8);

// Appends the UTF-8 bytes of the character c to out.
template <class Text>
void AppendUtf8(uint32_t c, Text* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// How the text of a document is encoded, as told by its first bytes: a
// byte order mark, or the "<" it begins with. Bytes or 8-bit text: UTF-8
// or an encoding its declaration names.
enum class TextForm { Bytes, Utf16Little, Utf16Big, Utf32 };
// The form, and where the text after a UTF-16 byte order mark begins.
TextForm FormOf(std::string_view bytes, size_t* start = nullptr);

}  // namespace musicxml
}  // namespace kvar
