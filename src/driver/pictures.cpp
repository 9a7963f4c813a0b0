// The pictures of /svg. The tuning picture without a score: the ladders
// come from the same run-time tables the engine plays and /table prints (a
// tone value of 0 is a key without tone), so the picture shows what would
// sound. The picture of a score is the output stage's; the outlines of
// GUIDO walks and MIDI files its readers give are made here (a MusicXML
// score's by its run).
#include "driver/pictures.h"

#include <algorithm>
#include <map>

#include "compiler/compilation.h"
#include "compiler/declarations.h"
#include "compiler/messages.h"
#include "compiler/table_generator.h"
#include "driver/echo.h"
#include "driver/output_checks.h"
#include "driver/output_names.h"
#include "heads/read_heads.h"

namespace kvar {

NoteNaming NoteNamingFor(const MessageCatalogue& messages) {
  return messages.locale().language == Language::English ? NoteNaming::Scientific
                                                         : NoteNaming::Score;
}

std::vector<svg::ToneLadder> DeclaredToneLadders(Compilation& compilation,
                                                 const MessageCatalogue& messages,
                                                 std::ostream& echo) {
  std::vector<svg::ToneLadder> ladders;
  for (ToneSystemDecl* t = compilation.tone_system_decls; t != nullptr; t = t->next) {
    std::string title = t->name;
    if (t->scala != nullptr && t->scala->source != nullptr)
      title += std::string(" (") + t->scala->source + ")";
    try {
      ladders.push_back(svg::LadderOf(title, tone_system_of(compilation, t)));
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
    if (lane == lanes.end()) lane = lanes.emplace(path, outline.AddVoice()).first;
    outline.voice_of_note[id] = lane->second;
  }
  outline.bar_lines = std::move(bar_lines_);
  voice_paths_.clear();
  return outline;
}

namespace {

// A track name as a lane shows it: without the blanks and zero bytes that
// pad some names.
std::string TrackName(const MidiFile& file, const MidiTrack& track) {
  for (const MidiEvent& e : track.events) {
    if (e.status != 0xFF || e.meta_type != 0x03 || e.store != 0) continue;
    std::string name = file.bytes.substr(e.data, e.length);
    size_t first = name.find_first_not_of(std::string(" \t\r\n\0", 5));
    if (first == std::string::npos) continue;
    size_t last = name.find_last_not_of(std::string(" \t\r\n\0", 5));
    return name.substr(first, last + 1 - first);
  }
  return std::string();
}

// More bar lines than this are never drawn: the widest picture holds about
// 11,000 quarters, and a bar is at least a 1/128 note (1/32 quarter).
constexpr size_t kMaxMidiBarLines = 400000;

}  // namespace

svg::ScoreOutline MidiFileOutline::Finish() const {
  svg::ScoreOutline outline;
  // The lanes, in the order of the tracks.
  std::vector<int> lane_of_track(file_.tracks.size(), -1);
  for (const auto& note : track_of_note_) lane_of_track[note.second] = 0;
  for (size_t t = 0; t < file_.tracks.size(); ++t) {
    if (lane_of_track[t] < 0) continue;
    std::string name = TrackName(file_, file_.tracks[t]);
    lane_of_track[t] =
        outline.AddVoice(name.empty() ? "Track " + std::to_string(t + 1) : std::move(name));
  }
  for (const auto& note : track_of_note_)
    outline.voice_of_note[note.first] = lane_of_track[note.second];

  // The time signatures of all tracks by time (of one tick, the last in
  // track order counts), each as the length of its bar in whole notes.
  struct Signature {
    uint64_t tick;
    ScoreTime bar;
  };
  std::vector<Signature> signatures;
  uint64_t end = 0;
  for (const MidiTrack& track : file_.tracks) {
    for (const MidiEvent& e : track.events) {
      end = std::max(end, e.tick);
      // A read file's events all lie in its own bytes (store 0).
      if (e.status != 0xFF || e.meta_type != 0x58 || e.length < 2 || e.store != 0) continue;
      const std::string& store = file_.bytes;
      if (static_cast<size_t>(e.data) + 2 > store.size()) continue;
      int beats = static_cast<unsigned char>(store[e.data]);
      int power = static_cast<unsigned char>(store[e.data + 1]);
      // No beats, or a beat shorter than a 1/2^30 note, gives no bar.
      if (beats == 0 || power > 30) continue;
      signatures.push_back({e.tick, ScoreTime(beats, int64_t(1) << power)});
    }
  }
  std::stable_sort(signatures.begin(), signatures.end(),
                   [](const Signature& a, const Signature& b) { return a.tick < b.tick; });
  const ScoreTime last = MidiTickTime(end, file_.ticks_per_quarter);
  ScoreTime bar(1);  // 4/4 until the first signature
  ScoreTime from;
  size_t next = 0;
  while (outline.bar_lines.size() < kMaxMidiBarLines) {
    ScoreTime until = last;
    while (next < signatures.size() && signatures[next].tick == 0) bar = signatures[next++].bar;
    if (next < signatures.size())
      until = MidiTickTime(signatures[next].tick, file_.ticks_per_quarter);
    for (ScoreTime t = from; t < until && outline.bar_lines.size() < kMaxMidiBarLines; t += bar)
      outline.bar_lines.push_back(t);
    if (next >= signatures.size()) break;
    // The signatures of one tick: the last counts.
    from = until;
    uint64_t tick = signatures[next].tick;
    while (next < signatures.size() && signatures[next].tick == tick) bar = signatures[next++].bar;
  }
  return outline;
}

bool SaveTuningPicture(const CommandLine& line, const std::string& tuningFile,
                       const std::vector<svg::ToneLadder>& ladders,
                       const MessageCatalogue& messages, std::ostream& echo) {
  return SaveOutput(OutputNames(line, ScoreKind::TuningAlone, tuningFile).Picture(), "", line,
                    messages, echo, [&] {
                      return OutputContent::Bytes(
                          svg::DrawTuningPicture(tuningFile, ladders, NoteNamingFor(messages)));
                    });
}

}  // namespace kvar
