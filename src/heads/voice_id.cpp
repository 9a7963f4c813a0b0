// Voice identifiers: shared nodes, one per level, with the text form made on
// request (see voice_id.h).
#include "heads/voice_id.h"

#include <new>
#include <vector>

namespace kvar {

namespace {

uint64_t MixHash(uint64_t parent, uint32_t code) {
  uint64_t h = (parent ^ code) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29) ^ 1;  // never 0, which is the empty path's
}

}  // namespace

void AppendVoiceCode(std::string& id, int k) {
  if (k >= 1 && k <= 254) {
    id += static_cast<char>(k);
    return;
  }
  unsigned v = k < 255 ? 0u : static_cast<unsigned>(k - 255);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>(v % 255 + 1));
    v /= 255;
  } while (v != 0);
  id += static_cast<char>(255);
  id += static_cast<char>(digits.size());
  id += digits;
}

VoiceId::VoiceId(const char* text) { Parse(text ? text : ""); }

VoiceId::VoiceId(const std::string& text) { Parse(text); }

VoiceId::VoiceId(const VoiceId& parent, int code) : node_(parent.node_) {
  Hold();
  Append(static_cast<uint32_t>(code));
}

VoiceId& VoiceId::operator=(VoiceId&& other) noexcept {
  if (this != &other) {
    Release(node_);
    node_ = other.node_;
    other.node_ = nullptr;
  }
  return *this;
}

void VoiceId::Append(uint32_t code) {
  // The new node takes over this identifier's reference to its parent.
  node_ = new VoiceNode{node_, code, Depth() + 1, MixHash(HashOf(node_), code), 1, nullptr};
}

void VoiceId::Release(const VoiceNode* node) {
  // A loop up the parents: a long chain must not be released by recursion.
  while (node && --node->refs == 0) {
    const VoiceNode* parent = node->parent;
    delete node;
    node = parent;
  }
}

// The codes of a text written by AppendVoiceCode; a multi-byte code cut
// short takes the digits that are there.
void VoiceId::Parse(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c != 255) {
      Append(c);
      continue;
    }
    size_t length = i < text.size() ? static_cast<unsigned char>(text[i++]) : 0;
    uint64_t v = 0;
    for (size_t k = 0; k < length && i < text.size(); ++k)
      v = v * 255 + (static_cast<unsigned char>(text[i++]) - 1);
    Append(static_cast<uint32_t>(v + 255));
  }
}

std::string VoiceId::Text() const {
  std::vector<uint32_t> codes;
  codes.reserve(Depth());
  for (const VoiceNode* n = node_; n; n = n->parent) codes.push_back(n->code);
  std::string text;
  for (auto it = codes.rbegin(); it != codes.rend(); ++it)
    AppendVoiceCode(text, static_cast<int>(*it));
  return text;
}

bool VoiceId::SamePath(const VoiceNode* a, const VoiceNode* b) {
  if (a == b) return true;
  if (!a || !b || a->hash != b->hash || a->depth != b->depth) return false;
  while (a != b) {
    if (a->code != b->code) return false;
    a = a->parent;
    b = b->parent;
  }
  return true;
}

}  // namespace kvar
