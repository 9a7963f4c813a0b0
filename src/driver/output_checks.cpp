// Outputs that would replace an input are refused with the message that
// names both; outputs that could not be written are told with the reason.
#include "driver/output_checks.h"

#include "midi/wav_render.h"

namespace kvar {

bool ReplacesAnyOf(const std::string& out, const std::vector<std::string>& inputs,
                   const MessageCatalogue& messages, std::ostream& echo) {
  for (const std::string& input : inputs) {
    if (!input.empty() && SameFile(out, input)) {
      messages.Write(echo, DriverMessage::OutputIsInput, {out, input});
      return true;
    }
  }
  return false;
}

std::vector<std::string> RunInputs(const CommandLine& line) {
  std::vector<std::string> inputs = NamedInputs(line);
  if (line.Wav && line.SoundFont.empty()) inputs.push_back(kDefaultSoundFont);
  inputs.insert(inputs.end(), line.TuningInputs.begin(), line.TuningInputs.end());
  return inputs;
}

bool ReplacesAnInput(const std::string& out, const std::string& score, const CommandLine& line,
                     const MessageCatalogue& messages, std::ostream& echo) {
  std::vector<std::string> inputs = RunInputs(line);
  inputs.insert(inputs.begin(), score);
  return ReplacesAnyOf(out, inputs, messages, echo);
}

void TellNotWritten(const std::string& file, const WriteFailure& failure,
                    const MessageCatalogue& messages, std::ostream& echo) {
  if (failure.error == 0)
    messages.Write(echo, DriverMessage::CannotWrite, {file});
  else
    messages.Write(echo, DriverMessage::CannotWriteBecause, {file, SystemErrorText(failure.error)});
}

}  // namespace kvar
