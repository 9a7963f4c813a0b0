// Reading and writing the XML text of a score with pugixml. The parse keeps
// comments, the DOCTYPE, processing instructions, the declaration and the
// whitespace between elements; escapes and line ends are read as XML
// defines them. UTF-16 input is converted here rather than by the parser so
// that offsets, and with them error lines and columns, refer to one text.
#include "musicxml/xml_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kvar {
namespace musicxml {

namespace {

// The text before an element's first child (its whole text when it holds
// nothing else, as most of a score's elements do) is kept as the element's
// value, not as a node of its own: a third fewer nodes to make, walk and
// print, and the document prints the same.
constexpr unsigned kParseOptions =
    pugi::parse_full | pugi::parse_ws_pcdata | pugi::parse_embed_pcdata;
constexpr size_t kNodeBytesPerByte = 6;

bool IsUtf8Encoding(const char* name) {
  return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
}

// Utf16ToUtf8 into either kind of string.
template <class Text>
bool Utf16Into(std::string_view bytes, Text* utf8) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  size_t at = 0;
  TextForm form = FormOf(bytes, &at);
  if (form != TextForm::Utf16Little && form != TextForm::Utf16Big) return false;
  const bool big = form == TextForm::Utf16Big;
  utf8->clear();
  utf8->reserve(bytes.size() / 2);
  auto unit = [&](size_t i) -> uint32_t {
    return big ? (byte(i) << 8 | byte(i + 1)) : (byte(i + 1) << 8 | byte(i));
  };
  for (; at + 1 < bytes.size(); at += 2) {
    uint32_t c = unit(at);
    if (c >= 0xD800 && c < 0xDC00 && at + 3 < bytes.size()) {
      uint32_t low = unit(at + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        at += 2;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate
    }
    AppendUtf8(c, utf8);
  }
  return true;
}

}  // namespace

TextForm FormOf(std::string_view bytes, size_t* start) {
  auto starts = [&](const char* mark, size_t length) {
    return bytes.size() >= length && bytes.compare(0, length, mark, length) == 0;
  };
  size_t at = 0;
  TextForm form = TextForm::Bytes;
  // The UTF-32 forms first: their marks begin as UTF-16's do.
  if (starts("\xFF\xFE\0\0", 4) || starts("\0\0\xFE\xFF", 4) || starts("<\0\0\0", 4) ||
      starts("\0\0\0<", 4))
    form = TextForm::Utf32;
  else if (starts("\xFF\xFE", 2))
    form = TextForm::Utf16Little, at = 2;
  else if (starts("\xFE\xFF", 2))
    form = TextForm::Utf16Big, at = 2;
  else if (starts("<\0", 2))
    form = TextForm::Utf16Little;
  else if (starts("\0<", 2))
    form = TextForm::Utf16Big;
  if (start) *start = at;
  return form;
}

bool Utf16ToUtf8(std::string_view bytes, std::string* utf8) { return Utf16Into(bytes, utf8); }

bool XmlText::Parse(HugeText bytes, Error* error) {
  if (FormOf(bytes) == TextForm::Utf32) {
    error->code = ErrorCode::Utf32Text;
    return false;
  }
  pugi::xml_encoding encoding = pugi::encoding_auto;
  if (Utf16Into(bytes, &text_)) {
    encoding = pugi::encoding_utf8;
  } else {
    text_ = std::move(bytes);
    // A byte order mark is not text; without it offsets count from the
    // first character, as an editor does.
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) text_.erase(0, 3), encoding = pugi::encoding_utf8;
  }
  const size_t words = text_.size() / 64 + 1;
  line_feeds_.assign(words, 0);
  for (const char* at = text_.data();
       (at = static_cast<const char*>(memchr(at, '\n', text_.data() + text_.size() - at))); ++at) {
    const size_t i = static_cast<size_t>(at - text_.data());
    line_feeds_[i / 64] |= uint64_t(1) << (i % 64);
  }
  feeds_before_.assign(words / kFeedBlockWords + 1, 0);
  uint64_t feeds = 0;
  for (size_t w = 0; w < words; ++w) {
    if (w % kFeedBlockWords == 0) feeds_before_[w / kFeedBlockWords] = feeds;
    feeds += static_cast<uint64_t>(__builtin_popcountll(line_feeds_[w]));
  }
  // The <note> start tags, while the text is as it was read.
  note_tags_ = 0;
  const char* const textEnd = text_.data() + text_.size();
  for (const char* at = text_.data(); (at = static_cast<const char*>(memmem(
                                           at, static_cast<size_t>(textEnd - at), "<note", 5)));) {
    at += 5;
    if (at < textEnd &&
        (*at == '>' || *at == '/' || *at == ' ' || *at == '\t' || *at == '\r' || *at == '\n'))
      ++note_tags_;
  }
  if (const void* zero = memchr(text_.data(), 0, text_.size())) {
    error->code = ErrorCode::ZeroByte;
    Place(static_cast<const char*>(zero) - text_.data(), &error->line, &error->column);
    return false;
  }
  pugi::xml_parse_result result;
  {
    // A score's document takes about four and a half times its text in
    // nodes (the blanks between elements are nodes too): its chunks are
    // mapped in one range, and what the parse did not take is unmapped.
    XmlMemoryAhead ahead(
        text_.size() < SIZE_MAX / kNodeBytesPerByte ? kNodeBytesPerByte * text_.size() : 0);
    entities_.Mark(&text_[0], text_.size());
    result = document_.load_buffer_inplace(&text_[0], text_.size(), kParseOptions, encoding);
  }
  if (!result) {
    error->code = ErrorCode::NotWellFormed;
    error->detail = result.description();
    Place(result.offset, &error->line, &error->column);
    return false;
  }
  entities_.Resolve(document_);
  return true;
}

void XmlText::Place(ptrdiff_t offset, int64_t* line, int64_t* column) const {
  *line = 0, *column = 0;
  if (offset < 0) return;
  size_t end = std::min(static_cast<size_t>(offset), text_.size());
  // The line feeds before end, and where the line after the last of them
  // starts (none are known once the places are released).
  uint64_t lines = 0;
  size_t start = 0;
  if (!line_feeds_.empty()) {
    const size_t word = end / 64;
    const uint64_t before = line_feeds_[word] & ((uint64_t(1) << (end % 64)) - 1);
    lines =
        feeds_before_[word / kFeedBlockWords] + static_cast<uint64_t>(__builtin_popcountll(before));
    for (size_t w = word / kFeedBlockWords * kFeedBlockWords; w < word; ++w)
      lines += static_cast<uint64_t>(__builtin_popcountll(line_feeds_[w]));
    for (size_t w = word + 1; w-- > 0;) {
      const uint64_t feeds = w == word ? before : line_feeds_[w];
      if (feeds) {
        start = w * 64 + (63 - static_cast<size_t>(__builtin_clzll(feeds))) + 1;
        break;
      }
    }
  }
  // Characters are counted by their first bytes; parsing rewrote escapes
  // in place, which can shift a column after one on the same line.
  int64_t c = 1;
  for (size_t i = start; i < end; ++i)
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++c;
  *line = static_cast<int64_t>(lines) + 1, *column = c;
}

void XmlText::Write(std::ostream& out) {
  for (pugi::xml_node n = document_.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_declaration) continue;
    pugi::xml_attribute enc = n.attribute("encoding");
    if (enc && !IsUtf8Encoding(enc.value())) enc.set_value("UTF-8");
  }
  for (pugi::xml_node n = document_.first_child(); n; n = n.next_sibling()) {
    entities_.Print(n, pugi::format_raw | pugi::format_no_declaration, out);
    out << '\n';
  }
}

}  // namespace musicxml
}  // namespace kvar
