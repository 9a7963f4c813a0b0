// The message stream. Every progress and error message of the program goes
// to *Echo: the console at start, a null stream with /silent, the report file
// kvar.rep with /report. The command line replaces it; the driver's progress
// lines and the action log it prints from the engine's reports write to it.
#pragma once

#include <ostream>

namespace kvar {

// Never null. Points at std::cout until the command line redirects it.
extern std::ostream* Echo;

}  // namespace kvar
