// Tag stacks of the read and write heads. The stacks are tiny (one entry per
// open range of a voice), so they are plain singly linked entries; erasing
// walks them with a loop.
#include "heads/tag_list.h"

#include <climits>
#include <cmath>

namespace kvar {

TagListData* Copy(const TagListData* list) {
  if (!list) return nullptr;
  TagListData* top = new TagListData;
  top->Tag = list->Tag;
  top->Data = list->Data;
  return top;
}

void Erase(TagListData* list) {
  while (list) {
    TagListData* below = list->Next;
    delete list;
    list = below;
  }
}

TagListData* RemoveTag(TagListData** list) {
  TagListData* top = *list;
  if (top) {
    *list = top->Next;
    delete top;
  }
  return *list;
}

static bool PushedByPlainTag(const TagListData* entry) {
  return entry && entry->Tag && entry->Tag->Type() == TokenTag;
}

TagListData* AddTag(TagListData** list, GuidoTag* tag) {
  if (PushedByPlainTag(*list) && tag && tag->Type() == TokenTag) RemoveTag(list);
  TagListData* top = new TagListData;
  top->Tag = tag;
  top->Next = *list;
  *list = top;
  return top;
}

TagListData* EndTag(TagListData** list, const GuidoTagEnd* tagEnd) {
  TagListData* p = *list;
  bool plainAbove = PushedByPlainTag(p);
  if (plainAbove) p = p->Next;
  if (p && tagEnd && tagEnd->Begin && p->Tag == tagEnd->Begin) {
    if (plainAbove) RemoveTag(list);
    RemoveTag(list);
  }
  return *list;
}

double GetReal(GuidoToken* token) {
  switch (TypeOfToken(token)) {
    case TokenParamInt:
      return static_cast<GuidoParamInt*>(token)->i;
    case TokenParamReal:
      return static_cast<GuidoParamReal*>(token)->x;
    default:
      return 0;
  }
}

int TruncToInt(double x) {
  if (std::isnan(x)) return 0;
  if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(x);
}

}  // namespace kvar
