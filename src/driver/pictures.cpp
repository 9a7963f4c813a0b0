// The tuning picture of /svg without a score. The ladders come from the
// same run-time tables the engine plays and /table prints (a tone value of
// 0 is a key without tone), so the picture shows what would sound. The
// file is written whole through a temporary beside it.
#include "driver/pictures.h"

#include "compiler/declarations.h"
#include "compiler/messages.h"
#include "compiler/table_generator.h"
#include "driver/echo.h"
#include "files/atomic_file.h"

namespace kvar {

std::vector<svg::ToneLadder> DeclaredToneLadders(const MessageCatalogue& messages) {
  std::vector<svg::ToneLadder> ladders;
  for (tonsystem* t = list_of_tonsysteme; t != nullptr; t = t->next) {
    std::string title = t->name;
    if (t->scala != nullptr && t->scala->quelle != nullptr)
      title += std::string(" (") + t->scala->quelle + ")";
    try {
      ladders.push_back(svg::ladder_of(title, tone_system_of(t)));
    } catch (const CompilerError& error) {
      *Echo << "\nTone system " << title << ": ";
      messages.WriteCompilerError(*Echo, error);
      *Echo << "\n";
    }
  }
  return ladders;
}

bool SaveTuningPicture(const CommandLine& line, const std::string& tuningFile,
                       const std::vector<svg::ToneLadder>& ladders,
                       const MessageCatalogue& messages) {
  const std::string name = OutputNameOf(line, tuningFile, "kvar.svg");
  messages.Write(*Echo, DriverMessage::Saving, {name});
  for (const std::string& input : {tuningFile, line.KbmFile}) {
    if (!input.empty() && SameFile(name, input)) {
      messages.Write(*Echo, DriverMessage::OutputIsInput, {name, input});
      return false;
    }
  }
  if (!WriteFileAtomically(name, svg::draw_tuning_picture(tuningFile, ladders))) {
    messages.Write(*Echo, DriverMessage::CannotWrite, {name});
    return false;
  }
  messages.Write(*Echo, DriverMessage::StepDone);
  return true;
}

}  // namespace kvar
