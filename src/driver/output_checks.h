// What every output makes sure of: before it is written, that it does not
// replace one of the run's inputs (an /out= or a file name can name one);
// after a failed write, that the message says which file and, where the
// system refused a write, why.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/message_catalogue.h"
#include "files/atomic_file.h"

namespace kvar {

// True, with the message printed, when out is the same file as one of
// inputs (empty names are passed by), the first of them that it is.
bool ReplacesAnyOf(const std::string& out, const std::vector<std::string>& inputs,
                   const MessageCatalogue& messages, std::ostream& echo);

// Every file a run reads besides the score: the files the command line
// names (NamedInputs: the tuning file, the keyboard mapping, the sound
// font), the sound font /wav reads when none is named, and the Scala files
// the tuning program read (line.TuningInputs).
std::vector<std::string> RunInputs(const CommandLine& line);

// ReplacesAnyOf for the inputs of a conversion: the score (empty for a
// run without one) and RunInputs.
bool ReplacesAnInput(const std::string& out, const std::string& score, const CommandLine& line,
                     const MessageCatalogue& messages, std::ostream& echo);

// Prints that the output file could not be written ("Cannot write the file
// ..."), with the system's reason whenever a call failed: while the file
// was being created ("No such file or directory" for a missing folder),
// written, flushed or renamed ("No space left on device"). A name that is
// a folder or FIFO, which is never replaced, has no call to give a reason.
void TellNotWritten(const std::string& file, const WriteFailure& failure,
                    const MessageCatalogue& messages, std::ostream& echo);

}  // namespace kvar
