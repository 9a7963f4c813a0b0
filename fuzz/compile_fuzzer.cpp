// Fuzzing harness for the tuning compiler: every input is a tuning program,
// compiled through the whole compile sequence (parse, defaults, evaluation,
// checks) exactly as the compile step runs it. A compile either succeeds or
// ends with one CompilerError; anything else (a crash, another exception,
// undefined behaviour, a leak, a hang) is a finding. The syntax arena is
// released after every input, so everything a compile made is given back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/arena.h"
#include "compiler/compile.h"
#include "compiler/declarations_dump.h"
#include "compiler/lexer.h"
#include "compiler/messages.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string pfad = kvar_fuzz::schreibe_eingabe(data, size, ".klg");
  kvar_fuzz::eingabe_aufraeumen aufraeumen{".klg"};
  kvar::loesche_syntax_speicher();
  kvar::init_yylex();
  try {
    kvar::klangor_programm_einlesen(pfad.c_str());
    kvar::calc_declaration_numbers(true);
    // The dump walks every list and record the compile built.
    (void)kvar::dump_deklarationen();
  } catch (const kvar::CompilerError& e) {
    // The message must be complete text, and the file closed again.
    if (kvar::Fmeldung.empty() || kvar::quelldatei != nullptr) __builtin_trap();
    (void)e;
    (void)GETERRORLINE();
  }
  kvar::loesche_syntax_speicher();
  return 0;
}
