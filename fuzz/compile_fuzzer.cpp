// Fuzzing harness for the tuning compiler: every input is a tuning program,
// compiled through the whole compile sequence (parse, defaults, evaluation,
// checks) and the table generator exactly as the compile step runs them. A
// compile either succeeds or ends with one CompilerError; anything else (a
// crash, another exception, undefined behaviour, a leak, a hang) is a
// finding, and so is a compiled program with an interval or tone that is not
// a finite positive number (nothing could be tuned from it). The syntax
// arena is released after every input, so everything a compile made is
// given back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/arena.h"
#include "compiler/compilation.h"
#include "compiler/compile.h"
#include "compiler/declarations.h"
#include "compiler/declarations_dump.h"
#include "compiler/lexer.h"
#include "compiler/messages.h"
#include "compiler/table_generator.h"
#include "fuzz_input_file.h"

namespace {

// Every interval a positive ratio and every tone a finite frequency.
void pruefe_werte() {
  for (kvar::IntervalDecl* i = kvar::compilation().interval_decls; i != nullptr; i = i->next) {
    const double w = i->u.interval_absolute.ratio;
    if (i->kind != kvar::interval_absolute || !std::isfinite(w) || w <= 0.0) __builtin_trap();
  }
  for (kvar::ToneDecl* t = kvar::compilation().tone_decls; t != nullptr; t = t->next) {
    if (t->kind != kvar::tone_decl_absolute || !std::isfinite(t->u.tone_decl_absolute.frequency))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = kvar_fuzz::write_input(data, size, ".klg");
  kvar_fuzz::remove_input cleanup{".klg"};
  kvar::release_syntax_arena();
  kvar::reset_lexer();
  try {
    kvar::compile_tuning_program(path.c_str());
    kvar::format_declaration_counts(true);
    pruefe_werte();
    // The dump walks every list and record the compile built.
    (void)kvar::dump_declarations();
    (void)kvar::generate_retuning_tables();
  } catch (const kvar::CompilerError& e) {
    // The message must be complete text, and the file closed again.
    if (kvar::compilation().fatal_message.empty() || kvar::compilation().source_file != nullptr)
      __builtin_trap();
    (void)e;
    (void)GETERRORLINE();
  }
  kvar::release_syntax_arena();
  return 0;
}
