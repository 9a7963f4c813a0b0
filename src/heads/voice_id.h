// Voice identifiers. Every read head and write head names the voice it reads
// or writes: the root's identifier is empty, and the voice nested in a
// sequence, or voice k of a segment, is named by its container's voice plus
// one voice code (1 for a sequence's contents, k for a segment's voice k).
// An identifier is a node that refers to the identifier of the voice it is
// nested in, so a sub head shares its boss's identifier instead of copying
// it, and deep nesting costs one node a level, not a text a level as long as
// the depth. Nodes are counted references, released in a loop, never by
// recursion along the parents.
//
// The text form (AppendVoiceCode of every code from the root down) is what
// the identifiers compare as: two identifiers are equal when their texts
// are, and sort as their texts sort. It is made only on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvar {

// Appends the identifier character(s) of voice k (k >= 1) to id. Voices 1 to
// 254 append the single character with code k. Larger voice numbers append
// code 255, a length byte and base-255 digits (each 1..255), so identifiers
// stay unique, never contain a NUL, keep voice order when compared by
// character codes, and no voice code is a prefix of another.
void AppendVoiceCode(std::string& id, int k);

struct VoiceNode {
  const VoiceNode* parent;  // the voice this one is nested in; none at the top
  uint32_t code;            // this level's voice number
  size_t depth;             // number of codes from the root, this one included
  uint64_t hash;            // of the codes from the root, for look-ups
  mutable size_t refs;
  // Kept by whoever looks things up by this identifier (the write heads keep
  // the head of the voice here), so the look-up by the same node costs
  // nothing; only a hint, checked by its keeper.
  mutable void* hint;
};

class VoiceId {
 public:
  // The empty identifier, the root's.
  VoiceId() = default;
  // From the text form; used where identifiers are written out by hand.
  VoiceId(const char* text);         // NOLINT: implicit, a text is an identifier
  VoiceId(const std::string& text);  // NOLINT
  // Voice `code` nested in parent.
  VoiceId(const VoiceId& parent, int code);
  VoiceId(const VoiceId& other) : node_(other.node_) { Hold(); }
  VoiceId(VoiceId&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  // Inline: the translation loop hands every token's identifier over.
  VoiceId& operator=(const VoiceId& other) {
    if (node_ != other.node_) {
      const VoiceNode* old = node_;
      node_ = other.node_;
      Hold();
      Release(old);
    }
    return *this;
  }
  VoiceId& operator=(VoiceId&& other) noexcept;
  // Inline for the empty one (a moved-from identifier, say).
  ~VoiceId() {
    if (node_) Release(node_);
  }

  bool Empty() const { return node_ == nullptr; }
  size_t Depth() const { return node_ ? node_->depth : 0; }
  const VoiceNode* Node() const { return node_; }
  // The text form.
  std::string Text() const;

  // Equal texts. Costs nothing when both share their node.
  friend bool operator==(const VoiceId& a, const VoiceId& b) { return SamePath(a.node_, b.node_); }
  friend bool operator!=(const VoiceId& a, const VoiceId& b) { return !(a == b); }
  static bool SamePath(const VoiceNode* a, const VoiceNode* b);
  // The hash of a path; 0 for the empty one.
  static uint64_t HashOf(const VoiceNode* node) { return node ? node->hash : 0; }

 private:
  void Hold() {
    if (node_) ++node_->refs;
  }
  static void Release(const VoiceNode* node);
  void Append(uint32_t code);
  void Parse(const std::string& text);
  const VoiceNode* node_ = nullptr;
};

}  // namespace kvar
