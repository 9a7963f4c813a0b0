// The check every output makes before it is written: it must not replace
// one of the run's inputs (an /out= or a file name can name one).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/message_catalogue.h"

namespace kvar {

// True, with the message printed, when out is the same file as one of
// inputs (empty names are passed by), the first of them that it is.
bool ReplacesAnyOf(const std::string& out, const std::vector<std::string>& inputs,
                   const MessageCatalogue& messages, std::ostream& echo);

// The same for the inputs of a conversion: the score and the tuning file.
bool ReplacesAnInput(const std::string& out, const std::string& score, const CommandLine& line,
                     const MessageCatalogue& messages, std::ostream& echo);

}  // namespace kvar
