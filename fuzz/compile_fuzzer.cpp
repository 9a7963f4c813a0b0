// Fuzzing harness for the tuning compiler: every input is a tuning program,
// compiled through the whole compile sequence (parse, defaults, evaluation,
// checks) and the table generator exactly as the compile step runs them. A
// compile either succeeds or ends with one CompilerError; anything else (a
// crash, another exception, undefined behaviour, a leak, a hang) is a
// finding, and so is a compiled program with an interval or tone that is not
// a finite positive number (nothing could be tuned from it). Every input
// compiles into a compilation of its own, which gives back everything the
// compile made when it ends.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/compilation.h"
#include "compiler/compile.h"
#include "compiler/declarations.h"
#include "compiler/declarations_dump.h"
#include "compiler/messages.h"
#include "compiler/table_generator.h"
#include "fuzz_input_file.h"

namespace {

// Every interval a positive ratio and every tone a finite frequency.
void pruefe_werte(const kvar::Compilation& c) {
  for (kvar::IntervalDecl* i = c.interval_decls; i != nullptr; i = i->next) {
    const double w = i->u.interval_absolute.ratio;
    if (i->kind != kvar::interval_absolute || !std::isfinite(w) || w <= 0.0) __builtin_trap();
  }
  for (kvar::ToneDecl* t = c.tone_decls; t != nullptr; t = t->next) {
    if (t->kind != kvar::tone_decl_absolute || !std::isfinite(t->u.tone_decl_absolute.frequency))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = kvar_fuzz::write_input(data, size, ".klg");
  kvar_fuzz::remove_input cleanup{".klg"};
  kvar::Compilation c;
  try {
    kvar::compile_tuning_program(c, path.c_str());
    kvar::format_declaration_counts(c, true);
    pruefe_werte(c);
    // The dump walks every list and record the compile built.
    (void)kvar::dump_declarations(c);
    (void)kvar::generate_retuning_tables(c);
  } catch (const kvar::CompilerError& e) {
    // The message must be complete text, and the file closed again.
    if (c.fatal_message.empty() || c.source_file != nullptr) __builtin_trap();
    (void)e;
    (void)GETERRORLINE(&c);
  }
  return 0;
}
