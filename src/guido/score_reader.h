// The GUIDO score reader: reads a score file into a token tree.
//
// A ScoreReader carries the options of reading (the syntax to accept);
// each Read scans one file with a scanner and a tree builder of its own and
// answers a GuidoReadResult: the tree, or the first error (a Message of the
// score's table, with its line and column), and the warnings of the scan. Reads share no state, so
// readers in different threads may read at the same time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "guido/token_tree.h"
#include "messages/message.h"

namespace kvar {

struct ScoreReadOptions {
  // Read the wider GUIDO syntax that other programs write (the /guido
  // option; see scanner.cpp); otherwise the original subset only.
  bool WideSyntax = false;
  // When set, the tree's token pool takes its blocks from here (and gives
  // them back when the tree is gone).
  PoolBlocks* Blocks = nullptr;
};

// A note read as a rest because its name has no key (other than "_" and
// "empty", which are rests by intent): its 1-based line, 0-based column
// (counted as for errors) and name.
struct ReadWarning {
  long LineNr;
  long Pos;
  std::string Name;
};

struct GuidoReadResult {
  std::unique_ptr<GuidoToken> Tree;  // the score; nullptr when the scan failed
  // The first error, none when the scan succeeded: its number (a
  // ScoreErrorNumber, scanner.h), the file, the line and column (from 1;
  // line 0 when the file could not be opened or is no file), and for a file
  // that cannot be opened the system's reason.
  Message Error;
  std::string ErrorLine;              // text of that line, without its line end
  std::vector<ReadWarning> Warnings;  // in the order read
  // An \alter tag or range was read (the conversion drops them and must
  // then look after the tokens around them; without any it need not walk
  // the tree for it).
  bool HasAlterTags = false;
};

class ScoreReader {
 public:
  explicit ScoreReader(const ScoreReadOptions& options = {}) : options_(options) {}
  // Reads the score file fileName.
  GuidoReadResult Read(const std::string& fileName) const;
  const ScoreReadOptions& Options() const { return options_; }

 private:
  ScoreReadOptions options_;
};

}  // namespace kvar
