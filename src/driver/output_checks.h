// What every output makes sure of: before it is written, that it does not
// replace one of the run's inputs (an /out= or a file name can name one);
// that it is written whole through a temporary file; after a failed write,
// that the message says which file and, where the system refused a write,
// why. SaveOutput does all of it, for every file a run writes.
#pragma once

#include <functional>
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

// What an output file holds, as the one who writes it gives it: its bytes
// (its own, or ones the giver keeps), or what writes it into the stream of
// its temporary file (false when the file could not be made whole); or,
// instead, the message that says why it is not written, with at most two
// arguments after the file's name.
struct OutputContent {
  std::string Text;
  const std::string* KeptText = nullptr;  // bytes the giver keeps, in place of Text
  std::function<bool(std::ostream&)> Write;
  DriverMessage Refusal = DriverMessage::Count;  // Count: none
  std::vector<std::string> RefusalArguments;

  static OutputContent Bytes(std::string bytes);
  static OutputContent Kept(const std::string& bytes);
  static OutputContent Written(std::function<bool(std::ostream&)> write);
  static OutputContent Refused(DriverMessage refusal, std::vector<std::string> arguments = {});
  bool IsRefused() const { return Refusal != DriverMessage::Count; }
  const std::string& Data() const { return KeptText ? *KeptText : Text; }
};

// Writes the output name with the content make gives, as every output is
// written: "Saving <name> ...", the check that it replaces no input of the
// run (the score, empty for none, and RunInputs), then make, then the file
// whole through a temporary one, " OK"; or the reason it is not written.
// False when it is not.
bool SaveOutput(const std::string& name, const std::string& score, const CommandLine& line,
                const MessageCatalogue& messages, std::ostream& echo,
                const std::function<OutputContent()>& make);

}  // namespace kvar
