// The compile sequence: one whole compile of a tuning file.
//
// It opens the file for the lexer (a regular file only), empties the declaration lists, parses,
// supplies the declarations every program needs (an interval, a tone and an
// instrument when the program declares none), evaluates intervals and then
// tones, numbers the run-time parameters of logic calls and checks the whole
// program. Every error on the way is a fatal compiler error; the tuning file is
// closed however the compile ends.
#include "compiler/compile.h"

#include <cstdio>
#include <new>

#include "compiler/checks.h"
#include "compiler/compilation.h"
#include "compiler/declarations.h"
#include "compiler/evaluation.h"
#include "compiler/lexer.h"
#include "compiler/messages.h"
#include "files/input_file.h"

namespace kvar {

namespace {

// Closes the tuning file when the compile ends, by error or not.
struct SourceFileCloser {
  Compilation& c;
  ~SourceFileCloser() {
    if (c.source_file != nullptr) std::fclose(c.source_file);
    c.source_file = nullptr;
  }
};

// Opens the tuning file, a regular file only (files/input_file).
std::FILE* open_tuning_file(Compilation& c, const char* filename) {
  InputFailure failure;
  std::FILE* file = OpenInputStream(filename, &failure);
  if (file == nullptr)
    fatal_error(c, failure.error == InputError::NotAFile ? kErrorNotAFile : kErrorCannotOpen,
                filename);
  return file;
}

void translate(Compilation& c, const char* filename) {
  c.source_file = open_tuning_file(c, filename);
  SourceFileCloser close_file{c};

  clear_declarations(c);
  if (yyparse(c) != 0) fatal_error(c, kErrorSyntax, -999);
  std::fclose(c.source_file);
  c.source_file = nullptr;

  if (c.interval_decls == nullptr) declare_interval(c, "__TopSecret__ZV__Intervall__", 1.0);
  evaluate_intervals(c, c.interval_decls);
  if (c.tone_decls == nullptr) declare_tone(c, "__TopSecret__ZV__Ton__", 440.0);
  evaluate_tones(c, c.tone_decls);
  c.channels_declared = c.instrument_decls != nullptr;
  if (c.instrument_decls == nullptr) declare_instrument(c, 1, 1, 16, 0, c.instrument_decls);
  number_runtime_parameters(c);
  check_consistency(c);
}

}  // namespace

void compile_tuning_program(Compilation& c, const char* filename) {
  // The working tables of the evaluation and the check come from the general
  // heap; running out of it is the compiler's out-of-memory error.
  try {
    translate(c, filename);
  } catch (const std::bad_alloc&) {
    fatal_error(c, kErrorOutOfMemory);
  }
}

void format_declaration_counts(Compilation& c, bool withNames) {
  const std::string logic_total = std::to_string(logic_count(c.logic_decls));
  const std::string tones = std::to_string(tone_count(c.tone_decls));
  const std::string retuning_total = std::to_string(retuning_count(c.retuning_decls));
  const std::string tone_system_total = std::to_string(tone_system_count(c.tone_system_decls));
  const std::string interval_records = std::to_string(interval_count(c.interval_decls));
  const std::string characters = std::to_string(c.characters_read);
  if (withNames) {
    c.declaration_counts_first =
        "  logics: " + logic_total + "\n  tones: " + tones + "\n  tunes: " + retuning_total;
    c.declaration_counts_second = "  tone systems: " + tone_system_total + "\n  intervalls; " +
                                  interval_records + "\n  read chars: " + characters;
  } else {
    c.declaration_counts_first = logic_total + "\n" + tones + "\n" + retuning_total;
    c.declaration_counts_second = tone_system_total + "\n" + interval_records + "\n" + characters;
  }
}

}  // namespace kvar
