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

namespace kvar {

TreeBuilder::~TreeBuilder() {
  // After a failed scan: releases the pending tag and everything built.
  delete Para;
  delete Root;
}

void TreeBuilder::Append(GisToken* t) {
  *Current = t;
  Current = &t->Next;
}

void TreeBuilder::ClearPending() {
  TagName.clear();
  TagSep.clear();
  Para = nullptr;
  LastPara = nullptr;
  TagMode = false;
}

void TreeBuilder::BuildTag() {
  Append(new GisTag(TagName.c_str(), Para, TagSep.c_str()));
  ClearPending();
}

void TreeBuilder::CompletePending() {
  if (TagMode) BuildTag();
}

void TreeBuilder::AddPara(GisToken* p) {
  if (LastPara)
    LastPara->Next = p;
  else
    Para = p;
  LastPara = p;
}

void TreeBuilder::BeginContainer(GisToken* container, GisToken** contents) {
  CompletePending();
  Append(container);
  OpenBrackets.push_back(container);
  Current = contents;
}

void TreeBuilder::EndContainer(const std::string& sep) {
  CompletePending();
  if (OpenBrackets.empty()) return;  // the scanner never lets this happen
  GisToken* container = OpenBrackets.back();
  OpenBrackets.pop_back();
  char* sep2 = CopyText(sep.c_str());
  if (container->Type() == GTSequenz)
    static_cast<GisSequenz*>(container)->Sep2 = sep2;
  else
    static_cast<GisSegment*>(container)->Sep2 = sep2;
  Current = &container->Next;
}

// Ends what the file left open inside an open sequence or segment (see the
// top of this file). A comment open at the end has been closed by the
// scanner, so what is added here is not written into it.
void TreeBuilder::EndOpenInsideBrackets(bool paraOpen) {
  if (OpenBrackets.empty()) return;
  if (paraOpen) EndParameter(std::string());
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

void TreeBuilder::StartSep(const std::string& sep) { Append(new GisToken(sep.c_str())); }

void TreeBuilder::BeginSegment(const std::string& sep) {
  GisSegment* s = new GisSegment(nullptr, sep.c_str());
  BeginContainer(s, &s->Contents);
}

void TreeBuilder::EndSegment(const std::string& sep) { EndContainer(sep); }

void TreeBuilder::BeginSequenz(const std::string& sep) {
  GisSequenz* s = new GisSequenz(nullptr, sep.c_str());
  BeginContainer(s, &s->Contents);
}

void TreeBuilder::EndSequenz(const std::string& sep) { EndContainer(sep); }

void TreeBuilder::BeginRange(const std::string& sep) {
  // The "(" goes into the separator of whatever was written last.
  if (LastPara)
    AddStr(&LastPara->Sep, "(", sep.c_str());
  else
    TagSep += "(" + sep;
  GisTagBegin* begin = new GisTagBegin(TagName.c_str(), Para, TagSep.c_str());
  Append(begin);
  OpenRanges.push_back(begin);
  ClearPending();
}

void TreeBuilder::EndRange(const std::string& sep) {
  CompletePending();
  GisTagBegin* begin = OpenRanges.empty() ? nullptr : OpenRanges.back();
  GisTagEnd* end = new GisTagEnd(begin, sep.c_str());
  Append(end);
  if (begin) {
    OpenRanges.pop_back();
    begin->End = end;
  }
}

void TreeBuilder::BeginParameter(const std::string& sep) { TagSep += "<" + sep; }

void TreeBuilder::EndParameter(const std::string& sep) {
  if (LastPara)
    AddStr(&LastPara->Sep, ">", sep.c_str());
  else
    TagSep += ">" + sep;
}

void TreeBuilder::Comma(const std::string& sep) {
  CompletePending();
  Append(new GisComma(sep.c_str()));
}

void TreeBuilder::Tag(const std::string& sep, const char* name) {
  CompletePending();
  TagName = name ? name : "";
  TagSep = sep;
  TagMode = true;
}

void TreeBuilder::TagParaInt(const std::string& sep, long i) {
  AddPara(new GisParaInt(static_cast<int16_t>(i), sep.c_str()));
}

void TreeBuilder::TagParaReal(const std::string& sep, double x) {
  AddPara(new GisParaReal(x, sep.c_str()));
}

void TreeBuilder::TagParaStr(const std::string& sep, const char* s) {
  AddPara(new GisParaStr(s, sep.c_str()));
}

void TreeBuilder::ParaSource(const char* name, const char* text) {
  if (!LastPara) return;  // the scanner calls it right after a parameter
  GisPara* p = static_cast<GisPara*>(LastPara);
  Clear(&p->Name);
  Clear(&p->Text);
  p->Name = CopyText(name);
  p->Text = CopyText(text);
}

void TreeBuilder::Note(const std::string& sep, const char* name, const char* accedentials,
                       int octave, frac duration) {
  CompletePending();
  Append(new GisNote(name, accedentials, static_cast<int16_t>(octave), duration, sep.c_str()));
}

std::unique_ptr<GisToken> TreeBuilder::Finish(bool paraOpen) {
  EndOpenInsideBrackets(paraOpen);
  CompletePending();
  std::unique_ptr<GisToken> root(Root);
  Root = nullptr;
  Current = &Root;
  OpenBrackets.clear();
  OpenRanges.clear();
  ClearPending();
  return root;
}

}  // namespace kvar
