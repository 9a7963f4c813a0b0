// The pictures of /svg. The tuning picture without a score: the ladders
// come from the same run-time tables the engine plays and /table prints (a
// tone value of 0 is a key without tone), so the picture shows what would
// sound. The picture of a score: the recorder's record of the performance
// drawn over the outline its reader gives; the outline of a GUIDO walk is
// made here (a MusicXML score's by its run). Each file is
// written whole through a temporary beside it.
#include "driver/pictures.h"

#include <algorithm>
#include <map>

#include "compiler/compilation.h"
#include "compiler/declarations.h"
#include "compiler/messages.h"
#include "compiler/table_generator.h"
#include "driver/echo.h"
#include "files/atomic_file.h"
#include "heads/read_heads.h"

namespace kvar {

std::vector<svg::ToneLadder> DeclaredToneLadders(const MessageCatalogue& messages,
                                                 std::ostream& echo) {
  std::vector<svg::ToneLadder> ladders;
  for (ToneSystemDecl* t = compilation().tone_system_decls; t != nullptr; t = t->next) {
    std::string title = t->name;
    if (t->scala != nullptr && t->scala->source != nullptr)
      title += std::string(" (") + t->scala->source + ")";
    try {
      ladders.push_back(svg::ladder_of(title, tone_system_of(t)));
    } catch (const CompilerError& error) {
      echo << "\nTone system " << title << ": ";
      messages.WriteCompilerError(echo, error);
      echo << "\n";
    }
  }
  return ladders;
}

void GuidoOutline::Note(NoteId id, const VoiceId& voice) {
  if (voice_paths_.size() > max_notes_) return;
  std::vector<uint32_t> path;
  for (const VoiceNode* node = voice.Node(); node; node = node->parent) path.push_back(node->code);
  std::reverse(path.begin(), path.end());
  if (voice_paths_.empty()) {
    shared_ = path.size();
  } else {
    const std::vector<uint32_t>& first = voice_paths_.front().second;
    size_t common = 0;
    while (common < shared_ && common < path.size() && first[common] == path[common]) ++common;
    shared_ = common;
  }
  voice_paths_.emplace_back(id, std::move(path));
}

svg::ScoreOutline GuidoOutline::Finish() {
  svg::ScoreOutline outline;
  // The lanes: the voice paths cut one code below what all notes share,
  // unless notes lie at that shared voice itself: then it is the one voice
  // and what parts below it are its chords.
  size_t cut = shared_ + 1;
  for (const auto& note : voice_paths_)
    if (note.second.size() <= shared_) cut = shared_;
  std::map<std::vector<uint32_t>, int> lanes;
  for (auto& [id, path] : voice_paths_) {
    path.resize(std::min(path.size(), cut));
    auto lane = lanes.find(path);
    if (lane == lanes.end()) lane = lanes.emplace(path, outline.add_voice()).first;
    outline.voice_of_note[id] = lane->second;
  }
  outline.bar_lines = std::move(bar_lines_);
  voice_paths_.clear();
  return outline;
}

bool SaveScorePicture(const CommandLine& line, const std::string& scoreName,
                      svg::RetuningRecorder& recorder, const svg::ScoreOutline& outline,
                      const MessageCatalogue& messages, std::ostream& echo) {
  const std::string name = OutputName(line, "kvar.svg");
  messages.Write(echo, DriverMessage::Saving, {name});
  for (const std::string& input : {scoreName, ExtCheck(line.KlgFile, "klg")}) {
    if (SameFile(name, input)) {
      messages.Write(echo, DriverMessage::OutputIsInput, {name, input});
      return false;
    }
  }
  svg::RetuningRecord record = recorder.finish();
  if (!WriteFileAtomically(name, svg::draw_score_picture(scoreName + " retuned by " + line.KlgFile,
                                                         outline, record))) {
    messages.Write(echo, DriverMessage::CannotWrite, {name});
    return false;
  }
  messages.Write(echo, DriverMessage::StepDone);
  return true;
}

bool SaveTuningPicture(const CommandLine& line, const std::string& tuningFile,
                       const std::vector<svg::ToneLadder>& ladders,
                       const MessageCatalogue& messages, std::ostream& echo) {
  const std::string name = OutputNameOf(line, tuningFile, "kvar.svg");
  messages.Write(echo, DriverMessage::Saving, {name});
  for (const std::string& input : {tuningFile, line.KbmFile}) {
    if (!input.empty() && SameFile(name, input)) {
      messages.Write(echo, DriverMessage::OutputIsInput, {name, input});
      return false;
    }
  }
  if (!WriteFileAtomically(name, svg::draw_tuning_picture(tuningFile, ladders))) {
    messages.Write(echo, DriverMessage::CannotWrite, {name});
    return false;
  }
  messages.Write(echo, DriverMessage::StepDone);
  return true;
}

}  // namespace kvar
