// The tree builder.
//
// Tokens are appended through Current, the link that receives the next
// token: the root at first, then the Next of the last token, or the Contents
// of a container just opened. Open containers and ranges are kept on two
// stacks. A tag is held back (TagMode) until the next item shows whether it
// opens a range; its parameters are chained behind Para meanwhile. A tag
// still pending when the file ends is added to the tree, so that no text of
// the file is lost.
//
// A file may end with sequences or segments still open; the writer closes
// them with "]" and "}". A parameter list or a range left open inside them
// would then meet that bracket, and the written score would not read again,
// so in that case the reader ends the list with ">" and each open range with
// a range end of its own at the end of its chain.
#include "guido/tree_builder.h"

#include "guido/scanner.h"

namespace kvar {

namespace gis_builder {
GisToken* Root = nullptr;
GisToken** Current = &Root;
std::vector<GisToken*> OpenBrackets;
std::vector<GisTagBegin*> OpenRanges;
bool TagMode = false;
std::string TagName;
std::string TagSep;
GisToken* Para = nullptr;
GisToken* LastPara = nullptr;
}  // namespace gis_builder

using namespace gis_builder;

namespace {

void Append(GisToken* t) {
  *Current = t;
  Current = &t->Next;
}

void ClearPending() {
  TagName.clear();
  TagSep.clear();
  Para = nullptr;
  LastPara = nullptr;
  TagMode = false;
}

void BuildTag() {
  Append(new GisTag(TagName.c_str(), Para, TagSep.c_str()));
  ClearPending();
}

void CompletePending() {
  if (TagMode) BuildTag();
}

void AddPara(GisToken* p) {
  if (LastPara)
    LastPara->Next = p;
  else
    Para = p;
  LastPara = p;
}

void BeginContainer(GisToken* container, GisToken** contents) {
  CompletePending();
  Append(container);
  OpenBrackets.push_back(container);
  Current = contents;
}

void EndContainer() {
  CompletePending();
  if (OpenBrackets.empty()) return;  // the scanner never lets this happen
  GisToken* container = OpenBrackets.back();
  OpenBrackets.pop_back();
  char* sep2 = CopyText(gsp::Sep.c_str());
  if (container->Type() == GTSequenz)
    static_cast<GisSequenz*>(container)->Sep2 = sep2;
  else
    static_cast<GisSegment*>(container)->Sep2 = sep2;
  Current = &container->Next;
}

void Reset() {
  Root = nullptr;
  Current = &Root;
  OpenBrackets.clear();
  OpenRanges.clear();
  ClearPending();
}

// Ends what the file left open inside an open sequence or segment (see the
// top of this file). A comment open at the end has been closed by the
// scanner, so what is added here is not written into it.
void EndOpenInsideBrackets() {
  if (OpenBrackets.empty()) return;
  if (gsp::ParaMode) {
    gsp::Sep.clear();
    EndParameter();
  }
  CompletePending();
  // Innermost first, so that ranges of one chain end in the right order.
  while (!OpenRanges.empty()) {
    GisTagBegin* begin = OpenRanges.back();
    OpenRanges.pop_back();
    GisToken* last = begin;
    while (last->Next) last = last->Next;
    GisTagEnd* end = new GisTagEnd(begin);
    last->Next = end;
    begin->End = end;
  }
}

// After a failed scan: releases the pending tag and everything built.
void UnRavel() {
  delete Para;
  delete Root;
  Reset();
}

}  // namespace

int StartSep() {
  Append(new GisToken(gsp::Sep.c_str()));
  return 0;
}

int EndSegment() {
  EndContainer();
  return 0;
}

int BeginSequenz() {
  GisSequenz* s = new GisSequenz(nullptr, gsp::Sep.c_str());
  BeginContainer(s, &s->Contents);
  return 0;
}

int EndSequenz() {
  EndContainer();
  return 0;
}

int BeginRange() {
  // The "(" goes into the separator of whatever was written last.
  if (LastPara)
    AddStr(&LastPara->Sep, "(", gsp::Sep.c_str());
  else
    TagSep += "(" + gsp::Sep;
  GisTagBegin* begin = new GisTagBegin(TagName.c_str(), Para, TagSep.c_str());
  Append(begin);
  OpenRanges.push_back(begin);
  ClearPending();
  return 0;
}

int EndRange() {
  CompletePending();
  GisTagBegin* begin = OpenRanges.empty() ? nullptr : OpenRanges.back();
  GisTagEnd* end = new GisTagEnd(begin, gsp::Sep.c_str());
  Append(end);
  if (begin) {
    OpenRanges.pop_back();
    begin->End = end;
  }
  return 0;
}

int BeginParameter() {
  TagSep += "<" + gsp::Sep;
  return 0;
}

int EndParameter() {
  if (LastPara)
    AddStr(&LastPara->Sep, ">", gsp::Sep.c_str());
  else
    TagSep += ">" + gsp::Sep;
  return 0;
}

int Tag(const char* name) {
  CompletePending();
  TagName = name ? name : "";
  TagSep = gsp::Sep;
  TagMode = true;
  return 0;
}

int TagParaInt(long i) {
  AddPara(new GisParaInt(static_cast<int16_t>(i), gsp::Sep.c_str()));
  return 0;
}

int TagParaReal(double x) {
  AddPara(new GisParaReal(x, gsp::Sep.c_str()));
  return 0;
}

int TagParaStr(const char* s) {
  AddPara(new GisParaStr(s, gsp::Sep.c_str()));
  return 0;
}

int ParaSource(const char* name, const char* text) {
  if (!LastPara) return 0;  // the scanner calls it right after a parameter
  GisPara* p = static_cast<GisPara*>(LastPara);
  Clear(&p->Name);
  Clear(&p->Text);
  p->Name = CopyText(name);
  p->Text = CopyText(text);
  return 0;
}

int Note(const char* name, const char* accedentials, int octave, frac duration) {
  CompletePending();
  Append(new GisNote(name, accedentials, static_cast<int16_t>(octave), duration,
                     gsp::Sep.c_str()));
  return 0;
}

GisToken* GisParse(const char* FileName) {
  Reset();
  if (GspParse(FileName) != 0) {
    UnRavel();
    return nullptr;
  }
  EndOpenInsideBrackets();
  CompletePending();
  GisToken* root = Root;
  Reset();
  return root;
}

}  // namespace kvar

extern "C" int BeginSegment() {
  kvar::GisSegment* s = new kvar::GisSegment(nullptr, kvar::gsp::Sep.c_str());
  kvar::BeginContainer(s, &s->Contents);
  return 0;
}

extern "C" int Comma() {
  kvar::CompletePending();
  kvar::Append(new kvar::GisComma(kvar::gsp::Sep.c_str()));
  return 0;
}
