// The tree builder: turns the scanner's calls into a token tree.
//
// Every token gets a copy of the separator that followed its item; the
// punctuation without a token of its own ("<", ">", parameter commas, the
// "(" of a range) is appended to the separator of the tag or parameter
// before it, so that the tree writes the source text back. A tag read by the
// scanner stays pending until the next item: a "(" turns it into the begin
// of a range, anything else completes it as a plain tag.
//
// One builder serves one scan: the scanner makes it, calls one operation
// per item with the separator that followed the item, and takes the tree
// with Finish. Nothing is shared between builders.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "guido/frac.h"
#include "guido/small_pool.h"
#include "guido/token_tree.h"

namespace kvar {

class TreeBuilder {
 public:
  // The tree's pool takes its blocks from blocks when it is set.
  explicit TreeBuilder(PoolBlocks* blocks = nullptr) { Pool.TakeBlocksFrom(blocks); }
  ~TreeBuilder();
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  // Builder operations, one per item; sep is the separator after the item.
  void StartSep(const std::string& sep);
  void BeginSegment(const std::string& sep);
  void EndSegment(const std::string& sep);
  void BeginSequence(const std::string& sep);
  void EndSequence(const std::string& sep);
  void BeginRange(const std::string& sep);
  void EndRange(const std::string& sep);
  void BeginParameter(const std::string& sep);
  void EndParameter(const std::string& sep);
  void Comma(const std::string& sep);
  void Tag(const std::string& sep, const char* name);
  void TagParamInt(const std::string& sep, long i);
  void TagParamReal(const std::string& sep, double x);
  void TagParamText(const std::string& sep, const char* s);
  // Records how the parameter just read was written: its name (nullptr for a
  // positional one) and its source text. Used by the wider syntax only.
  void ParamSource(const char* name, const char* text);
  void Note(const std::string& sep, const char* name, const char* accidentals, int octave,
            frac duration);

  // The tree of a scan that succeeded, with what the file left open closed
  // (see tree_builder.cpp); paramOpen tells that the file ended inside a
  // parameter list. The builder is empty afterwards.
  std::unique_ptr<GuidoToken> Finish(bool paramOpen);
  // Whether an \alter tag or range was built.
  bool BuiltAlterTag() const { return BuiltAlter; }

 private:
  // The pool the tree is made in; it ends with the builder and leaves the
  // tree its blocks.
  SmallPool Pool;
  void Append(GuidoToken* t);
  void ClearPending();
  void BuildTag();
  void CompletePending();
  void AddParam(GuidoToken* p);
  void BeginContainer(GuidoToken* container, GuidoToken** contents);
  void EndContainer(const std::string& sep);
  void EndOpenInsideBrackets(bool paramOpen);

  GuidoToken* Root = nullptr;              // first token of the tree being built; owned
  GuidoToken** Current = &Root;            // the link that receives the next token
  std::vector<GuidoToken*> OpenBrackets;   // open sequences and segments, innermost last
  std::vector<GuidoTagBegin*> OpenRanges;  // open ranges, innermost last
  bool TagMode = false;                    // a tag is pending
  bool BuiltAlter = false;                 // see BuiltAlterTag
  std::string TagName;                     // its name
  std::string TagSep;                      // its separator, with "<", ">" or "(" folded in
  GuidoToken* Params = nullptr;            // its first parameter; owned while pending
  GuidoToken* LastParam = nullptr;         // its last parameter
};

}  // namespace kvar
