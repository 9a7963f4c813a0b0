// The tree builder.
//
// Tokens are appended through Current, the link that receives the next
// token: the root at first, then the Next of the last token, or the Contents
// of a container just opened. Open containers and ranges are kept on two
// stacks. A tag is held back (TagMode) until the next item shows whether it
// opens a range; its parameters are chained behind Params meanwhile. A tag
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
  delete Params;
  delete Root;
}

void TreeBuilder::Append(GuidoToken* t) {
  *Current = t;
  Current = &t->Next;
}

void TreeBuilder::ClearPending() {
  TagName.clear();
  TagSep.clear();
  Params = nullptr;
  LastParam = nullptr;
  TagMode = false;
}

void TreeBuilder::BuildTag() {
  GuidoTag* tag = new (Pool) GuidoTag(TagName.c_str(), Params, TagSep.c_str());
  if (tag->Id == TagAlter) BuiltAlter = true;
  Append(tag);
  ClearPending();
}

void TreeBuilder::CompletePending() {
  if (TagMode) BuildTag();
}

void TreeBuilder::AddParam(GuidoToken* p) {
  if (LastParam)
    LastParam->Next = p;
  else
    Params = p;
  LastParam = p;
}

void TreeBuilder::BeginContainer(GuidoToken* container, GuidoToken** contents) {
  CompletePending();
  Append(container);
  OpenBrackets.push_back(container);
  Current = contents;
}

void TreeBuilder::EndContainer(const std::string& sep) {
  CompletePending();
  if (OpenBrackets.empty()) return;  // the scanner never lets this happen
  GuidoToken* container = OpenBrackets.back();
  OpenBrackets.pop_back();
  char* sep2 = CopyText(&Pool, sep.c_str());
  if (container->Type() == TokenSequence)
    static_cast<GuidoSequence*>(container)->Sep2 = sep2;
  else
    static_cast<GuidoSegment*>(container)->Sep2 = sep2;
  Current = &container->Next;
}

// Ends what the file left open inside an open sequence or segment (see the
// top of this file). A comment open at the end has been closed by the
// scanner, so what is added here is not written into it.
void TreeBuilder::EndOpenInsideBrackets(bool paramOpen) {
  if (OpenBrackets.empty()) return;
  if (paramOpen) EndParameter(std::string());
  CompletePending();
  // Innermost first, so that ranges of one chain end in the right order.
  while (!OpenRanges.empty()) {
    GuidoTagBegin* begin = OpenRanges.back();
    OpenRanges.pop_back();
    GuidoToken* last = begin;
    while (last->Next) last = last->Next;
    GuidoTagEnd* end = new (Pool) GuidoTagEnd(begin);
    last->Next = end;
    begin->End = end;
  }
}

void TreeBuilder::StartSep(const std::string& sep) { Append(new (Pool) GuidoToken(sep.c_str())); }

void TreeBuilder::BeginSegment(const std::string& sep) {
  GuidoSegment* s = new (Pool) GuidoSegment(nullptr, sep.c_str());
  BeginContainer(s, &s->Contents);
}

void TreeBuilder::EndSegment(const std::string& sep) { EndContainer(sep); }

void TreeBuilder::BeginSequence(const std::string& sep) {
  GuidoSequence* s = new (Pool) GuidoSequence(nullptr, sep.c_str());
  BeginContainer(s, &s->Contents);
}

void TreeBuilder::EndSequence(const std::string& sep) { EndContainer(sep); }

void TreeBuilder::BeginRange(const std::string& sep) {
  // The "(" goes into the separator of whatever was written last.
  if (LastParam)
    AppendTexts(&Pool, &LastParam->Sep, "(", sep.c_str());
  else
    TagSep += "(" + sep;
  GuidoTagBegin* begin = new (Pool) GuidoTagBegin(TagName.c_str(), Params, TagSep.c_str());
  if (begin->Id == TagAlter) BuiltAlter = true;
  Append(begin);
  OpenRanges.push_back(begin);
  ClearPending();
}

void TreeBuilder::EndRange(const std::string& sep) {
  CompletePending();
  GuidoTagBegin* begin = OpenRanges.empty() ? nullptr : OpenRanges.back();
  GuidoTagEnd* end = new (Pool) GuidoTagEnd(begin, sep.c_str());
  Append(end);
  if (begin) {
    OpenRanges.pop_back();
    begin->End = end;
  }
}

void TreeBuilder::BeginParameter(const std::string& sep) { TagSep += "<" + sep; }

void TreeBuilder::EndParameter(const std::string& sep) {
  if (LastParam)
    AppendTexts(&Pool, &LastParam->Sep, ">", sep.c_str());
  else
    TagSep += ">" + sep;
}

void TreeBuilder::Comma(const std::string& sep) {
  CompletePending();
  Append(new (Pool) GuidoComma(sep.c_str()));
}

void TreeBuilder::Tag(const std::string& sep, const char* name) {
  CompletePending();
  TagName = name ? name : "";
  TagSep = sep;
  TagMode = true;
}

void TreeBuilder::TagParamInt(const std::string& sep, long i) {
  AddParam(new (Pool) GuidoParamInt(static_cast<int16_t>(i), sep.c_str()));
}

void TreeBuilder::TagParamReal(const std::string& sep, double x) {
  AddParam(new (Pool) GuidoParamReal(x, sep.c_str()));
}

void TreeBuilder::TagParamText(const std::string& sep, const char* s) {
  AddParam(new (Pool) GuidoParamText(s, sep.c_str()));
}

void TreeBuilder::ParamSource(const char* name, const char* text) {
  if (!LastParam) return;  // the scanner calls it right after a parameter
  GuidoParam* p = static_cast<GuidoParam*>(LastParam);
  Clear(&p->Name);
  Clear(&p->Text);
  p->Name = CopyText(&Pool, name);
  p->Text = CopyText(&Pool, text);
}

void TreeBuilder::Note(const std::string& sep, const char* name, const char* accidentals,
                       int octave, frac duration) {
  CompletePending();
  Append(new (Pool)
             GuidoNote(name, accidentals, static_cast<int16_t>(octave), duration, sep.c_str()));
}

std::unique_ptr<GuidoToken> TreeBuilder::Finish(bool paramOpen) {
  EndOpenInsideBrackets(paramOpen);
  CompletePending();
  std::unique_ptr<GuidoToken> root(Root);
  Root = nullptr;
  Current = &Root;
  OpenBrackets.clear();
  OpenRanges.clear();
  ClearPending();
  return root;
}

}  // namespace kvar
