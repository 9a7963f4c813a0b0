// Entity references: marking before the parse, expanding and restoring
// after it, and writing kept references back. The DOCTYPE's internal subset
// is read for its general entity declarations (the first of a name counts);
// an internal entity's literal has its character references expanded when
// declared and its entity references when used, as XML defines it. An
// expansion holds at most kMostExpansionBytes, entities nest at most
// kMostDepth deep, and a document gains at most max(kMostDocumentGrowth,
// its own size) from expansions, which is also what making them may cost;
// past that, references are kept as written. The parser prints a mark byte
// in a value as the character reference "&#0N;", which the document does
// not hold (the mark was chosen so), and Print turns exactly that back
// into "&".
#include "musicxml/entities.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "musicxml/xml_text.h"

namespace kvar {
namespace musicxml {

namespace {

constexpr size_t kMostExpansionBytes = size_t(1) << 20;
constexpr size_t kMostDocumentGrowth = size_t(16) << 20;
constexpr int kMostDepth = 32;
constexpr unsigned char kLastMark = 8;  // marks are 1 to 8: bytes XML text cannot hold

bool IsNameStart(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsPredefined(std::string_view name) {
  return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

char Predefined(std::string_view name) {
  return name == "amp"    ? '&'
         : name == "lt"   ? '<'
         : name == "gt"   ? '>'
         : name == "quot" ? '"'
                          : '\'';
}

// The length of the name at text[at], 0 when none begins there.
size_t NameLength(std::string_view text, size_t at) {
  if (at >= text.size() || !IsNameStart(text[at])) return 0;
  size_t end = at + 1;
  while (end < text.size() && IsNameChar(text[end])) ++end;
  return end - at;
}

// The value of the character reference whose digits begin at text[at]
// (after "&#"), as the parser reads it (wrapping at 32 bits, as it does),
// and where it ends (after ";"); false when no digits follow.
bool CharacterReference(std::string_view text, size_t at, uint32_t* value, size_t* end,
                        bool* closed) {
  bool hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
  size_t i = at + (hex ? 1 : 0);
  uint32_t v = 0;
  size_t digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    char c = text[i];
    if (c >= '0' && c <= '9')
      v = v * (hex ? 16 : 10) + static_cast<uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      v = v * 16 + static_cast<uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      v = v * 16 + static_cast<uint32_t>(c - 'A' + 10);
    else
      break;
  }
  *closed = i < text.size() && text[i] == ';';
  *value = v;
  *end = *closed ? i + 1 : i;
  return digits > 0;
}

// Whether c is a character XML text may hold.
bool IsXmlCharacter(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// At most one block of quoted text starting at text[at]: its end (after
// the closing quote), or the text's end.
size_t SkipQuoted(std::string_view text, size_t at) {
  size_t close = text.find(text[at], at + 1);
  return close == std::string_view::npos ? text.size() : close + 1;
}

// The end of the declaration that text[at] is in: after its ">", quoted
// literals skipped.
size_t DeclarationEnd(std::string_view text, size_t at) {
  while (at < text.size() && text[at] != '>')
    at = text[at] == '"' || text[at] == '\'' ? SkipQuoted(text, at) : at + 1;
  return at < text.size() ? at + 1 : at;
}

struct Entity {
  bool internal = false;
  bool usable = true;  // false: its literal is not well-formed
  std::string text;    // an internal entity's replacement text
};
using Entities = std::map<std::string, Entity, std::less<>>;

// The literal of an entity as declared: its character references expanded,
// its entity references left for later.
bool DeclaredText(std::string_view literal, std::string* text) {
  for (size_t i = 0; i < literal.size();) {
    char c = literal[i];
    if (c == '%') return false;  // no parameter entities inside declarations
    if (c == '&' && i + 1 < literal.size() && literal[i + 1] == '#') {
      uint32_t value;
      size_t end;
      bool closed;
      if (!CharacterReference(literal, i + 2, &value, &end, &closed) || !closed ||
          !IsXmlCharacter(value))
        return false;
      AppendUtf8(value, text);
      i = end;
      continue;
    }
    text->push_back(c);
    ++i;
  }
  return true;
}

// The general entities declared in the internal subset of a DOCTYPE's
// text (the parser's value: the name, an external id, "[...]").
Entities DeclaredEntities(std::string_view doctype) {
  Entities entities;
  size_t at = 0;
  while (at < doctype.size() && doctype[at] != '[')
    at = doctype[at] == '"' || doctype[at] == '\'' ? SkipQuoted(doctype, at) : at + 1;
  for (++at; at < doctype.size() && doctype[at] != ']';) {
    std::string_view rest = doctype.substr(at);
    if (rest.compare(0, 4, "<!--") == 0) {
      size_t end = doctype.find("-->", at + 4);
      at = end == std::string_view::npos ? doctype.size() : end + 3;
    } else if (rest.compare(0, 2, "<?") == 0) {
      size_t end = doctype.find("?>", at + 2);
      at = end == std::string_view::npos ? doctype.size() : end + 2;
    } else if (rest.compare(0, 8, "<!ENTITY") == 0) {
      size_t end = DeclarationEnd(doctype, at);
      size_t i = at + 8;
      while (i < end && IsBlank(doctype[i])) ++i;
      size_t length = i < end && doctype[i] != '%' ? NameLength(doctype, i) : 0;
      if (length > 0) {
        std::string name(doctype.substr(i, length));
        i += length;
        while (i < end && IsBlank(doctype[i])) ++i;
        Entity entity;
        if (i < end && (doctype[i] == '"' || doctype[i] == '\'')) {
          size_t close = SkipQuoted(doctype, i);
          bool closed = close - 1 > i && doctype[close - 1] == doctype[i];
          entity.internal = true;
          entity.usable =
              closed && DeclaredText(doctype.substr(i + 1, close - i - 2), &entity.text);
        }
        entities.emplace(std::move(name), std::move(entity));
      }
      at = end;
    } else if (rest.compare(0, 2, "<!") == 0) {
      at = DeclarationEnd(doctype, at);
    } else {
      ++at;
    }
  }
  return entities;
}

enum class Expansion { Done, Unknown, Refused };

// Expands references to internal entities, remembering each entity's
// expansion (in element text and in attribute values).
class Expander {
 public:
  Expander(const Entities& entities, char mark, size_t limit)
      : entities_(entities), mark_(mark), limit_(limit) {}

  // value with the marked references in it expanded where they can be;
  // the others keep their mark.
  std::string Resolve(std::string_view value, bool attribute) {
    std::string out;
    for (size_t i = 0; i < value.size();) {
      size_t length = value[i] == mark_ ? NameLength(value, i + 1) : 0;
      if (length == 0 || i + 1 + length >= value.size() || value[i + 1 + length] != ';') {
        out.push_back(value[i++]);
        continue;
      }
      std::string_view name = value.substr(i + 1, length);
      const std::string* text = nullptr;
      if (Expand(name, attribute, 0, &text) == Expansion::Done && text->size() <= limit_ - added_) {
        added_ += text->size();
        out += *text;
      } else {
        out.append(value.substr(i, length + 2));
      }
      i += length + 2;
    }
    return out;
  }

 private:
  struct Memo {
    Expansion result = Expansion::Refused;
    std::string text;
  };

  Expansion Expand(std::string_view name, bool attribute, int depth, const std::string** text) {
    auto entity = entities_.find(name);
    if (entity == entities_.end() || !entity->second.internal) return Expansion::Unknown;
    auto key = std::make_pair(std::string(name), attribute);
    auto known = memo_.find(key);
    if (known != memo_.end()) {
      *text = &known->second.text;
      return known->second.result;
    }
    // An entity that refers to itself is refused (its memo stays Refused
    // while it is expanded).
    Memo& memo = memo_[key];
    if (!entity->second.usable || depth >= kMostDepth) return Expansion::Refused;
    std::string out;
    Expansion result = Replace(entity->second.text, attribute, depth, &out);
    memo.result = result;
    if (result == Expansion::Done) memo.text = std::move(out);
    *text = &memo.text;
    return result;
  }

  // The replacement text read as content (or an attribute value) into out.
  Expansion Replace(std::string_view text, bool attribute, int depth, std::string* out) {
    for (size_t i = 0; i < text.size();) {
      if (out->size() > kMostExpansionBytes || work_ > limit_) return Expansion::Refused;
      ++work_;
      char c = text[i];
      if (c == '<') return Expansion::Refused;  // markup: not expanded into a value
      if (c != '&') {
        out->push_back(attribute && IsBlank(c) ? ' ' : c);
        ++i;
        continue;
      }
      if (i + 1 < text.size() && text[i + 1] == '#') {
        uint32_t value;
        size_t end;
        bool closed;
        if (!CharacterReference(text, i + 2, &value, &end, &closed) || !closed ||
            !IsXmlCharacter(value))
          return Expansion::Refused;
        AppendUtf8(value, out);
        i = end;
        continue;
      }
      size_t length = NameLength(text, i + 1);
      if (length == 0 || i + 1 + length >= text.size() || text[i + 1 + length] != ';')
        return Expansion::Refused;
      std::string_view name = text.substr(i + 1, length);
      const std::string* inner = nullptr;
      if (IsPredefined(name)) {
        out->push_back(Predefined(name));
      } else {
        Expansion e = Expand(name, attribute, depth + 1, &inner);
        if (e == Expansion::Refused) return e;
        if (e == Expansion::Done) {
          work_ += inner->size();
          if (work_ > limit_) return Expansion::Refused;
          *out += *inner;
        } else {
          // Unknown text stays a reference, as written.
          out->push_back(mark_);
          out->append(name);
          out->push_back(';');
        }
      }
      i += length + 2;
    }
    return out->size() > kMostExpansionBytes ? Expansion::Refused : Expansion::Done;
  }

  const Entities& entities_;
  const char mark_;
  const size_t limit_;  // what expansions may add to the document, and cost to make
  size_t added_ = 0;    // to the document
  size_t work_ = 0;     // the bytes expansions have made, kept or not
  std::map<std::pair<std::string, bool>, Memo> memo_;
};

// Prints to out what pugixml writes, with the character reference of the
// mark as "&".
class MarkRestorer : public pugi::xml_writer {
 public:
  MarkRestorer(std::ostream& out, char mark)
      : out_(out), pattern_{'&', '#', '0', static_cast<char>('0' + mark), ';'} {}
  ~MarkRestorer() override { out_.write(pattern_, static_cast<std::streamsize>(matched_)); }
  MarkRestorer(const MarkRestorer&) = delete;
  MarkRestorer& operator=(const MarkRestorer&) = delete;

  void write(const void* data, size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    std::string chunk;
    chunk.reserve(size + sizeof pattern_);
    for (size_t i = 0; i < size; ++i) {
      char c = bytes[i];
      if (c == pattern_[matched_]) {
        if (++matched_ == sizeof pattern_) chunk.push_back('&'), matched_ = 0;
        continue;
      }
      // Only the pattern's first byte is an "&": a failed match restarts
      // at this byte.
      chunk.append(pattern_, matched_);
      matched_ = c == pattern_[0] ? 1 : 0;
      if (!matched_) chunk.push_back(c);
    }
    out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }

 private:
  std::ostream& out_;
  const char pattern_[5];
  size_t matched_ = 0;
};

}  // namespace

void EntityReferences::Mark(char* text, size_t size) {
  mark_ = 0;
  kept_ = false;
  size_ = size;
  std::string_view view(text, size);
  bool taken[kLastMark + 1] = {};
  std::vector<size_t> references;
  for (size_t at = view.find('&'); at != std::string_view::npos; at = view.find('&', at + 1)) {
    if (at + 1 < size && text[at + 1] == '#') {
      // A character reference to a mark byte would be read as a mark.
      uint32_t value;
      size_t end;
      bool closed;
      if (CharacterReference(view, at + 2, &value, &end, &closed) && value <= kLastMark)
        taken[value] = true;
      continue;
    }
    size_t length = NameLength(view, at + 1);
    if (length == 0 || at + 1 + length >= size || text[at + 1 + length] != ';') continue;
    if (!IsPredefined(view.substr(at + 1, length))) references.push_back(at);
  }
  if (references.empty()) return;
  for (size_t i = 0; i < size; ++i)
    if (static_cast<unsigned char>(text[i]) <= kLastMark)
      taken[static_cast<unsigned char>(text[i])] = true;
  for (unsigned char m = 1; m <= kLastMark && !mark_; ++m)
    if (!taken[m]) mark_ = static_cast<char>(m);
  if (!mark_) return;  // every mark byte in use: references stay as the parser reads them
  for (size_t at : references) text[at] = mark_;
}

void EntityReferences::Resolve(pugi::xml_document& document) {
  if (!mark_) return;
  auto restored = [&](const char* value) {
    std::string text = value;
    for (char& c : text)
      if (c == mark_) c = '&';
    return text;
  };
  Entities entities;
  for (pugi::xml_node n = document.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_doctype) {
      n.set_value(restored(n.value()).c_str());
      if (entities.empty()) entities = DeclaredEntities(n.value());
    }
  }
  Expander expander(entities, mark_, std::max(size_, kMostDocumentGrowth));
  // Every node once, in document order, without recursion.
  auto resolve = [&](const char* value, bool attribute, auto set) {
    if (!strchr(value, mark_)) return;
    std::string text = expander.Resolve(value, attribute);
    if (text.find(mark_) != std::string::npos) kept_ = true;
    set(text.c_str());
  };
  for (pugi::xml_node n = document.first_child(); n;) {
    switch (n.type()) {
      case pugi::node_pcdata:
        resolve(n.value(), false, [&](const char* v) { n.set_value(v); });
        break;
      case pugi::node_element:
      case pugi::node_declaration:
        for (pugi::xml_attribute a : n.attributes())
          resolve(a.value(), true, [&](const char* v) { a.set_value(v); });
        // The text before an element's first child is its value.
        if (n.type() == pugi::node_element)
          resolve(n.value(), false, [&](const char* v) { n.text().set(v); });
        break;
      case pugi::node_comment:
      case pugi::node_cdata:
      case pugi::node_pi:
        if (strchr(n.value(), mark_)) n.set_value(restored(n.value()).c_str());
        break;
      default:
        break;
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }
}

std::string EntityReferences::Shown(std::string_view text) const {
  std::string shown(text);
  if (mark_)
    for (char& c : shown)
      if (c == mark_) c = '&';
  return shown;
}

void EntityReferences::Print(pugi::xml_node node, unsigned flags, std::ostream& out) const {
  if (!kept_) {
    node.print(out, "", flags, pugi::encoding_utf8);
    return;
  }
  MarkRestorer restorer(out, mark_);
  node.print(restorer, "", flags, pugi::encoding_utf8);
}

}  // namespace musicxml
}  // namespace kvar
