// Fuzzing harness for the score reader: every input is a score, read with
// ScoreReader into a token tree and written back with its separators by Stream.
// A scan either succeeds or reports an error with a message; a score that was
// read must be written in a form that reads back without error and to the
// same notes, tags and parameters (the plain form of both trees is the same),
// so that a written score never differs from what the reader understood.
// Separators may change on the way: the writer closes brackets left open,
// and a line feed at the end of the file adds an empty line each time.
// The tree is destroyed after each input. KVAR_FUZZ_CHECK in the environment
// narrows the checks, so that a run can go deep while a written-score fault
// is still an open finding: "none" only reads and writes (crashes, undefined
// behaviour and leaks alone), "parse" also reads the written score back but
// does not compare it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz_input_file.h"
#include "guido/scanner.h"
#include "guido/score_reader.h"
#include "guido/token_tree.h"
#include "guido/token_writer.h"

namespace {

// Writes the tree as the conversion does, from the writer's initial state.
std::string write_tree(kvar::GuidoToken* root, char sep) {
  kvar::GuidoWriteState state;
  state.Start();
  std::ostringstream out;
  root->Stream(out, sep, state);
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = kvar_fuzz::write_input(data, size, ".gmn");
  kvar_fuzz::remove_input cleanup{".gmn"};
  kvar::GuidoReadResult read_result = kvar::ScoreReader().Read(path);
  if (!read_result.Tree) {
    // A refused score names a known error.
    if (read_result.Error.table != kvar::MessageTable::Score ||
        kvar::ScoreErrorTexts(read_result.Error.number) == nullptr)
      __builtin_trap();
    return 0;
  }
  if (read_result.Error) __builtin_trap();
  const std::string first_text = write_tree(read_result.Tree.get(), 1);
  const std::string plain_text = write_tree(read_result.Tree.get(), 0);
  read_result.Tree.reset();
  static const std::string check_mode = [] {
    const char* v = std::getenv("KVAR_FUZZ_CHECK");
    return std::string(v != nullptr ? v : "full");
  }();
  if (check_mode == "none") return 0;

  kvar_fuzz::write_input(reinterpret_cast<const std::uint8_t*>(first_text.data()),
                         first_text.size(), ".gmn");
  kvar::GuidoReadResult reread = kvar::ScoreReader().Read(path);
  if (!reread.Tree) {
    std::fprintf(stderr, "written score does not read back: error %d line %lld column %lld\n",
                 reread.Error.number, static_cast<long long>(reread.Error.line),
                 static_cast<long long>(reread.Error.column - 1));
    __builtin_trap();
  }
  const std::string second_text = write_tree(reread.Tree.get(), 0);
  reread.Tree.reset();
  // A CR before a line feed is part of the line end when read, even inside
  // a string, so one that stood before "\r\n" is gone once written.
  auto without_cr = [](std::string s) {
    for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
    return s;
  };
  if (check_mode != "parse" && without_cr(second_text) != without_cr(plain_text)) {
    std::fprintf(stderr, "written score reads back as another score:\n%s\n---\n%s\n",
                 plain_text.c_str(), second_text.c_str());
    __builtin_trap();
  }
  return 0;
}
