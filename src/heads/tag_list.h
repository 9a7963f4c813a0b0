// Tag stacks: the small stacks of tag values that read heads and write heads
// keep while they move through a score. A stack is a pointer to its top entry
// (none when empty). Plain tags replace each other at the top, range tags
// nest and are removed again by their range end, so a value set inside a
// range is forgotten when the range ends.
#pragma once

#include "guido/token_tree.h"

namespace kvar {

// One stack entry.
struct TagListData {
  TagListData* Next = nullptr;  // the entry below, owned by the stack
  GuidoTag* Tag = nullptr;      // the tag token that pushed the entry, not owned
  // The value the tag set. `ch` holds small codes (articulation, intensity),
  // `i` numbers (octave shift, key signature, alteration). Both are full ints
  // so that no score value wraps on the way in.
  union {
    int ch;
    int i;
  } Data{0};
};

// A new one-entry stack with the top entry's Tag and Data; none for an empty
// stack. A sub head inherits only the current value, not the history.
TagListData* Copy(const TagListData* list);

// Destroys every entry of the stack.
void Erase(TagListData* list);

// Removes the top entry, if any; returns the new top.
TagListData* RemoveTag(TagListData** list);

// Pushes a new entry for tag and returns it; the caller stores the value in
// its Data. A plain tag on top of a plain tag replaces it.
TagListData* AddTag(TagListData** list, GuidoTag* tag);

// Ends the range of tagEnd: when the top entry (or, above a plain entry, the
// one below it) was pushed by tagEnd's Begin, that entry and the plain one
// above it are removed. Any other range end leaves the stack as it is.
// Returns the new top.
TagListData* EndTag(TagListData** list, const GuidoTagEnd* tagEnd);

// A tag stack and its owner: the handle the heads keep, which destroys its
// entries with it. Empty when it has no entry; -> reaches the top entry.
class TagStack {
 public:
  TagStack() = default;
  ~TagStack() { Erase(top_); }
  TagStack(const TagStack&) = delete;
  TagStack& operator=(const TagStack&) = delete;
  // A one-entry stack with other's top entry (see Copy).
  static TagStack TopOf(const TagStack& other) {
    TagStack copy;
    copy.top_ = Copy(other.top_);
    return copy;
  }
  TagStack(TagStack&& other) noexcept : top_(other.top_) { other.top_ = nullptr; }
  TagStack& operator=(TagStack&& other) noexcept {
    if (this != &other) {
      Erase(top_);
      top_ = other.top_;
      other.top_ = nullptr;
    }
    return *this;
  }

  explicit operator bool() const { return top_ != nullptr; }
  TagListData* operator->() const { return top_; }
  // AddTag and EndTag on this stack.
  TagListData* Add(GuidoTag* tag) { return AddTag(&top_, tag); }
  void End(const GuidoTagEnd* tagEnd) { EndTag(&top_, tagEnd); }

 private:
  TagListData* top_ = nullptr;
};

// The value of an integer or real parameter token as a double; 0 for any
// other token or none.
double GetReal(GuidoToken* token);

// A double truncated toward zero into an int, saturating at the int range
// (a score may hold any number; the conversion must not be undefined).
int TruncToInt(double x);

}  // namespace kvar
