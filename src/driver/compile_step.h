// The compile step: compiles the tuning file into the retuning tables and
// reports a failed compile with the compiler's message.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "compiler/retuning_tables.h"
#include "driver/message_catalogue.h"

namespace kvar {

class Compilation;

// Compiles the tuning file fileName into `compilation` and generates the
// retuning tables, printing its progress to echo in the catalogue's
// language. The tables on success, valid until the next compile into the
// same compilation or its end; none after a compiler error, whose message
// has then been printed. When scalaFiles is given, the Scala files the
// program's tone systems name are added to it as they are read (after a
// failed compile, those read or tried until then).
std::unique_ptr<RetuningTables> KvarCompile(Compilation& compilation, const std::string& fileName,
                                            const MessageCatalogue& messages, std::ostream& echo,
                                            std::vector<std::string>* scalaFiles = nullptr);

// Prints the table of every tone system the program compiled into
// `compilation` declares, in
// declaration order; one taken from Scala files names them in its heading.
// A tone system whose values the pitch scale cannot hold shows the
// compiler's message, in the catalogue's language and charset, instead of
// its rows.
void PrintDeclaredToneSystems(Compilation& compilation, std::ostream& out,
                              const MessageCatalogue& messages);

}  // namespace kvar
