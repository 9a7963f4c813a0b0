// The compile step: compiles the tuning file into the run-time tables and
// reports a failed compile with the compiler's message.
#pragma once

#include <string>

namespace kvar {

// Compiles the tuning file fileName and generates the run-time tables,
// printing its progress to Echo. True on success; false after a compiler
// error, whose message has then been printed.
bool KvarCompile(const std::string& fileName);

}  // namespace kvar
