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
#include "guido/token_tree.h"
#include "guido/token_writer.h"
#include "guido/score_reader.h"

namespace {

// Writes the tree as the conversion does, from the writer's initial state.
std::string schreibe(kvar::GuidoToken* root, char sep) {
  kvar::GuidoWriteState state;
  state.Start();
  std::ostringstream out;
  root->Stream(out, sep, state);
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string pfad = kvar_fuzz::schreibe_eingabe(data, size, ".gmn");
  kvar_fuzz::eingabe_aufraeumen aufraeumen{".gmn"};
  kvar::GuidoReadResult gelesen = kvar::ScoreReader().Read(pfad);
  if (!gelesen.Tree) {
    // A refused score names a known error.
    if (gelesen.Error <= 0 || gelesen.Error >= kvar::ReaderErrorCount ||
        kvar::ReaderErrorText[gelesen.Error].german[0] == '\0')
      __builtin_trap();
    return 0;
  }
  if (gelesen.Error != 0) __builtin_trap();
  const std::string erste = schreibe(gelesen.Tree.get(), 1);
  const std::string schlicht = schreibe(gelesen.Tree.get(), 0);
  gelesen.Tree.reset();
  static const std::string pruefung = [] {
    const char* v = std::getenv("KVAR_FUZZ_CHECK");
    return std::string(v != nullptr ? v : "full");
  }();
  if (pruefung == "none") return 0;

  kvar_fuzz::schreibe_eingabe(reinterpret_cast<const std::uint8_t*>(erste.data()),
                              erste.size(), ".gmn");
  kvar::GuidoReadResult wieder = kvar::ScoreReader().Read(pfad);
  if (!wieder.Tree) {
    std::fprintf(stderr, "written score does not read back: error %d line %ld column %ld\n",
                 wieder.Error, wieder.ErrorLineNr, wieder.ErrorPos);
    __builtin_trap();
  }
  const std::string zweite = schreibe(wieder.Tree.get(), 0);
  wieder.Tree.reset();
  // A CR before a line feed is part of the line end when read, even inside
  // a string, so one that stood before "\r\n" is gone once written.
  auto ohne_cr = [](std::string s) {
    for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
    return s;
  };
  if (pruefung != "parse" && ohne_cr(zweite) != ohne_cr(schlicht)) {
    std::fprintf(stderr, "written score reads back as another score:\n%s\n---\n%s\n",
                 schlicht.c_str(), zweite.c_str());
    __builtin_trap();
  }
  return 0;
}
