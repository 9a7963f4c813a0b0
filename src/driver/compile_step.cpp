// The compile step. A compile starts from an empty syntax arena and a reset
// lexer, runs the whole compile sequence (parse, defaults, evaluation,
// checks), reads the Scala files that tone systems name, prints the
// declaration counts and generates the run-time tables.
// Every compiler error is fatal and arrives here as one CompilerError, thrown
// from wherever the compiler found it; the compile is then abandoned and its
// message printed. Whatever the failed compile left in the arena is released
// by the next compile.
#include "driver/compile_step.h"

#include "compiler/arena.h"
#include "compiler/compile.h"
#include "compiler/declarations.h"
#include "compiler/lexer.h"
#include "compiler/messages.h"
#include "engine/echo.h"
#include "driver/scala_tuning.h"
#include "engine/out_table.h"
#include "engine/tabgen.h"


namespace kvar {

bool KvarCompile(const std::string& fileName) {
  try {
    loesche_syntax_speicher();
    init_yylex();
    *Echo << "Klangor parsing file: " << fileName << "\n";
    klangor_programm_einlesen(fileName.c_str());
    // Scala files named by tone systems are read once the program is known
    // to be sound, relative to the tuning file's folder.
    ReadScalaToneSystems(fileName);
    calc_declaration_numbers(true);
    *Echo << sd1 << "\n" << sd2 << "\n" << "\n";
    *Echo << "Generating tables\n";
    klangor_tabellen_generator();
  } catch (const CompilerError&) {
    *Echo << "Translation interrupted !\n"
          << "Error: " << Fmeldung << "\n";
    return false;
  }
  *Echo << "Translation successful !\n"
        << "No error occured !\n";
  return true;
}

void PrintDeclaredToneSystems(std::ostream& out) {
  for (tonsystem* t = list_of_tonsysteme; t != nullptr; t = t->next) {
    std::string title = t->name;
    if (t->scala != nullptr && t->scala->quelle != nullptr) title += std::string(" (") + t->scala->quelle + ")";
    try {
      PrintToneSystemTable(out, title, tonsystem_tabelle(t));
    } catch (const CompilerError&) {
      out << "\nTone system " << title << ": " << Fmeldung << "\n";
    }
  }
}

}  // namespace kvar
