// Outputs that would replace an input are refused with the message that
// names both; outputs that could not be written are told with the reason;
// every output is written through the atomic writer.
#include "driver/output_checks.h"

#include "files/atomic_file.h"
#include "midi/wav_render.h"

namespace kvar {

// Returns true when the output must not be written. The search ends at the first match, so one
// message is told even if several inputs are the same file as out.
bool ReplacesAnyOf(const std::string& out, const std::vector<std::string>& inputs,
                   const MessageCatalogue& messages, std::ostream& echo) {
  for (const std::string& input : inputs) {
    // An empty name stands for no input and is passed over before the files are compared.
    if (!input.empty() && SameFile(out, input)) {
      messages.Write(echo, DriverMessage::OutputIsInput, {out, input});
      return true;
    }
  }
  return false;
}

std::vector<std::string> RunInputs(const CommandLine& line) {
  std::vector<std::string> inputs = NamedInputs(line);
  // Without a SoundFont on the command line the default one counts as an input, so an output
  // cannot replace it either.
  if (line.Wav && line.SoundFont.empty()) inputs.push_back(kDefaultSoundFont);
  inputs.insert(inputs.end(), line.TuningInputs.begin(), line.TuningInputs.end());
  return inputs;
}

bool ReplacesAnInput(const std::string& out, const std::string& score, const CommandLine& line,
                     const MessageCatalogue& messages, std::ostream& echo) {
  std::vector<std::string> inputs = RunInputs(line);
  // The score goes first, so a match with it is told before any other.
  inputs.insert(inputs.begin(), score);
  return ReplacesAnyOf(out, inputs, messages, echo);
}

void TellNotWritten(const std::string& file, const WriteFailure& failure,
                    const MessageCatalogue& messages, std::ostream& echo) {
  // An error number of 0 means there is no system reason to tell.
  if (failure.error == 0)
    messages.Write(echo, DriverMessage::CannotWrite, {file});
  else
    messages.Write(echo, DriverMessage::CannotWriteBecause, {file, SystemErrorText(failure.error)});
}

OutputContent OutputContent::Bytes(std::string bytes) {
  OutputContent content;
  content.Text = std::move(bytes);
  return content;
}

// Holds only the address of bytes: the string must outlive the content and stay unchanged until
// SaveOutput has written it.
OutputContent OutputContent::Kept(const std::string& bytes) {
  OutputContent content;
  content.KeptText = &bytes;
  return content;
}

// The function runs later, inside SaveOutput, so whatever it captures by reference must still
// exist then.
OutputContent OutputContent::Written(std::function<bool(std::ostream&)> write) {
  OutputContent content;
  content.Write = std::move(write);
  return content;
}

OutputContent OutputContent::Refused(DriverMessage refusal, std::vector<std::string> arguments) {
  OutputContent content;
  content.Refusal = refusal;
  content.RefusalArguments = std::move(arguments);
  return content;
}

// The inputs are checked before make is called, so an output that would replace one is never
// produced. True is returned only after the write has succeeded.
bool SaveOutput(const std::string& name, const std::string& score, const CommandLine& line,
                const MessageCatalogue& messages, std::ostream& echo,
                const std::function<OutputContent()>& make) {
  messages.Write(echo, DriverMessage::Saving, {name});
  if (ReplacesAnInput(name, score, line, messages, echo)) return false;
  OutputContent content = make();
  if (content.IsRefused()) {
    const std::vector<std::string>& more = content.RefusalArguments;
    // The name always comes first in the message, followed by at most two of the refusal's
    // arguments.
    if (more.empty())
      messages.Write(echo, content.Refusal, {name});
    else if (more.size() == 1)
      messages.Write(echo, content.Refusal, {name, more[0]});
    else
      messages.Write(echo, content.Refusal, {name, more[0], more[1]});
    return false;
  }
  WriteFailure failure;
  bool written;
  if (content.Write) {
    AtomicFile out(name);
    // Each step runs only if the one before succeeded: a writer that returns false keeps Commit
    // from being called.
    written = out.Open() && content.Write(out.Stream()) && out.Commit();
    failure = out.Failure();
  } else {
    written = WriteFileAtomically(name, content.Data(), &failure);
  }
  if (!written) {
    TellNotWritten(name, failure, messages, echo);
    return false;
  }
  messages.Write(echo, DriverMessage::StepDone);
  return true;
}

}  // namespace kvar
