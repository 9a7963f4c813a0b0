// The compile sequence: one whole compile of a tuning file.
//
// It opens the file for the lexer (a regular file only), empties the declaration lists, parses,
// supplies the declarations every program needs (an interval, a tone and an
// instrument when the program declares none), evaluates intervals and then
// tones, numbers the run-time parameters of logic calls and checks the whole
// program. Every error on the way is a fatal compiler error; the tuning file is
// closed however the compile ends.
#include "compiler/compile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "compiler/checks.h"
#include "compiler/compilation.h"
#include "compiler/declarations.h"
#include "compiler/evaluation.h"
#include "compiler/lexer.h"
#include "compiler/messages.h"

namespace kvar {

namespace {

// Closes the tuning file when the compile ends, by error or not.
struct SourceFileCloser {
  ~SourceFileCloser() {
    if (compilation().source_file != nullptr) std::fclose(compilation().source_file);
    compilation().source_file = nullptr;
  }
};

// Opens the tuning file. Only a regular file is a tuning program: a folder,
// a FIFO, a device or a socket is refused, and opening does not wait for a
// FIFO's writer (O_NONBLOCK, which reading a regular file ignores).
std::FILE* open_tuning_file(const char* filename) {
  int fd = open(filename, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat info;
  if (fd < 0) {
    // A socket cannot be opened at all; it is still no tuning program.
    if (stat(filename, &info) == 0 && !S_ISREG(info.st_mode)) fatal_error(kErrorNotAFile, filename);
    fatal_error(kErrorCannotOpen, filename);
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    fatal_error(kErrorNotAFile, filename);
  }
  std::FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    close(fd);
    fatal_error(kErrorCannotOpen, filename);
  }
  return file;
}

void translate(const char* filename) {
  compilation().source_file = open_tuning_file(filename);
  SourceFileCloser close_file;

  clear_declarations();
  if (yyparse(compilation()) != 0) fatal_error(kErrorSyntax, -999);
  std::fclose(compilation().source_file);
  compilation().source_file = nullptr;

  if (compilation().interval_decls == nullptr)
    declare_interval("__TopSecret__ZV__Intervall__", 1.0);
  evaluate_intervals(compilation().interval_decls);
  if (compilation().tone_decls == nullptr) declare_tone("__TopSecret__ZV__Ton__", 440.0);
  evaluate_tones(compilation().tone_decls);
  if (compilation().instrument_decls == nullptr) {
    if (compilation().config_instrument_decls != nullptr)
      compilation().instrument_decls = compilation().config_instrument_decls;
    else
      declare_instrument(1, 1, 16, 0, compilation().instrument_decls);
  }
  number_runtime_parameters();
  check_consistency();
}

}  // namespace

void compile_tuning_program(const char* filename) {
  // The working tables of the evaluation and the check come from the general
  // heap; running out of it is the compiler's out-of-memory error.
  try {
    translate(filename);
  } catch (const std::bad_alloc&) {
    fatal_error(kErrorOutOfMemory);
  }
}

void format_declaration_counts(bool withNames) {
  const std::string logic_total = std::to_string(logic_count(compilation().logic_decls));
  const std::string tones = std::to_string(tone_count(compilation().tone_decls));
  const std::string retuning_total = std::to_string(retuning_count(compilation().retuning_decls));
  const std::string tone_system_total =
      std::to_string(tone_system_count(compilation().tone_system_decls));
  const std::string interval_records = std::to_string(interval_count(compilation().interval_decls));
  const std::string characters = std::to_string(compilation().characters_read);
  if (withNames) {
    compilation().declaration_counts_first =
        "  logics: " + logic_total + "\n  tones: " + tones + "\n  tunes: " + retuning_total;
    compilation().declaration_counts_second = "  tone systems: " + tone_system_total +
                                              "\n  intervalls; " + interval_records +
                                              "\n  read chars: " + characters;
  } else {
    compilation().declaration_counts_first = logic_total + "\n" + tones + "\n" + retuning_total;
    compilation().declaration_counts_second =
        tone_system_total + "\n" + interval_records + "\n" + characters;
  }
}

}  // namespace kvar
