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
  return entry && entry->Tag && entry->Tag->Type() == GTTag;
}

TagListData* AddTag(TagListData** list, GisTag* tag) {
  if (PushedByPlainTag(*list) && tag && tag->Type() == GTTag) RemoveTag(list);
  TagListData* top = new TagListData;
  top->Tag = tag;
  top->Next = *list;
  *list = top;
  return top;
}

TagListData* EndTag(TagListData** list, const GisTagEnd* tagEnd) {
  TagListData* p = *list;
  bool plainAbove = PushedByPlainTag(p);
  if (plainAbove) p = p->Next;
  if (p && tagEnd && tagEnd->Begin && p->Tag == tagEnd->Begin) {
    if (plainAbove) RemoveTag(list);
    RemoveTag(list);
  }
  return *list;
}

double GetReal(GisToken* token) {
  switch (GetGisType(token)) {
    case GTParaInt:
      return static_cast<GisParaInt*>(token)->i;
    case GTParaReal:
      return static_cast<GisParaReal*>(token)->x;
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
