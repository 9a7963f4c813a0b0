// The MusicXML run: the score file is read whole (it may be an .mxl
// archive or UTF-16 text, so zero bytes can be data here; text stops at
// the first zero its encoding does not allow), read into its
// notes, played through the engine with the initial keys typed on
// instrument 0 first, and the retuned document saved through a temporary
// file that replaces the output only when complete. Refusals print the
// reader's message with line and column and write nothing. The output
// stage's outputs hear the same performance after the document's record,
// as in the GUIDO run; the run tells them what the reports do not carry:
// when each note's articulated part ends and the score's <sound tempo>
// marks, when the MIDI file or the audio hears them (MidiPlayback), and
// for the picture (/svg) one lane per part and the measures' bar lines.
// The stage saves them after the document, named by the .kvar. rule of
// the MusicXML result (score.kvar.mid, score.kvar.svg, score.kvar.wav).
#include "driver/musicxml_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <queue>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/echo.h"
#include "driver/kvar_main.h"
#include "driver/left_at_process_end.h"
#include "driver/message_stream.h"
#include "driver/output_stage.h"
#include "engine/engine_performance.h"
#include "files/input_file.h"
#include "midi/performance_writer.h"
#include "musicxml/conversion.h"
#include "musicxml/score_player.h"

namespace kvar {

namespace {

// Passes the score's performance on and tells the outputs what the
// reports do not carry, as the GUIDO walk does: when each note's
// articulated part ends (the engine holds a key for the note's whole
// duration, the MIDI note sounds its articulated part), and the score's
// tempo marks. What is due is told before each later call, at its own
// time, in time order (a tempo before the ends of its instant).
class MidiPlayback : public PerformanceInput {
 public:
  MidiPlayback(PerformanceInput& performance, ScoreDetails& details, const musicxml::Score& score)
      : performance_(performance), details_(details), score_(score), tempos_(score.tempos) {
    std::stable_sort(
        tempos_.begin(), tempos_.end(),
        [](const musicxml::TempoMark& a, const musicxml::TempoMark& b) { return a.time < b.time; });
  }

  void type_keys(ScoreTime time, int instrument, std::string_view keys) override {
    CatchUp(time);
    performance_.type_keys(time, instrument, keys);
  }
  void note_on(ScoreTime time, NoteId id, int instrument, int key, int velocity) override {
    CatchUp(time);
    performance_.note_on(time, id, instrument, key, velocity);
    if (id < score_.sounds.size())
      due_.push({musicxml::ArticulatedEnd(score_, score_.sounds[id]), id});
  }
  void note_off(ScoreTime time, NoteId id) override {
    CatchUp(time);
    performance_.note_off(time, id);
  }
  void midi_in(ScoreTime time, ByteSpan bytes) override {
    CatchUp(time);
    performance_.midi_in(time, bytes);
  }
  // After the last call: the ends still due (a tempo after them would
  // change nothing that sounds).
  void Finish() {
    while (!due_.empty()) EndNext();
  }

 private:
  struct Due {
    ScoreTime time;
    NoteId id;
    // The earliest first, and of one time by the note's number.
    bool operator>(const Due& d) const { return d.time < time || (time == d.time && id > d.id); }
  };
  void CatchUp(ScoreTime time) {
    for (;;) {
      bool tempo = next_tempo_ < tempos_.size() && tempos_[next_tempo_].time <= time;
      bool end = !due_.empty() && due_.top().time <= time;
      if (tempo && (!end || tempos_[next_tempo_].time <= due_.top().time))
        NextTempo();
      else if (end)
        EndNext();
      else
        return;
    }
  }
  void EndNext() {
    details_.NoteSoundingEnds(due_.top().time, due_.top().id);
    due_.pop();
  }
  // Parts repeat the same marks: a tempo already in force is not written
  // again, nor one a MIDI tempo cannot hold.
  void NextTempo() {
    const musicxml::TempoMark& mark = tempos_[next_tempo_++];
    double micros = 60e6 / mark.quarters_per_minute;
    if (!(micros >= 1 && micros <= 0xFFFFFF)) return;
    int32_t tempo = static_cast<int32_t>(std::lround(micros));
    if (tempo == tempo_) return;
    tempo_ = tempo;
    details_.Tempo(mark.time, tempo);
  }

  PerformanceInput& performance_;
  ScoreDetails& details_;
  const musicxml::Score& score_;
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
  std::vector<musicxml::TempoMark> tempos_;  // by time
  size_t next_tempo_ = 0;
  int32_t tempo_ = kMidiDefaultTempo;  // the tempo in force
};

bool HasExtension(const std::string& name, const char* extension) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return strcasecmp(name.c_str() + dot + 1, extension) == 0;
}

// Reads at most limit bytes (all when limit is 0) of the regular file name,
// and stops early where scan finds the rest not worth reading. False when
// it cannot be read; the system's error number of the failed call then
// goes to *systemError (0 for a name that is no regular file).
template <class Text>
bool ReadRegularFile(const std::string& name, size_t limit, Text* bytes,
                     musicxml::ScoreFileScan* scan = nullptr, int* systemError = nullptr) {
  InputFailure failure;
  int fd = OpenInputFile(name, &failure);
  if (systemError) *systemError = failure.system_error;
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    if (systemError) *systemError = errno;
    close(fd);
    return false;
  }
  bytes->clear();
  // Read straight into the string, grown to the file's size ahead once its
  // first bytes show it worth reading (a file of zeros is not).
  bool grown = limit != 0 || st.st_size <= 0;
  char buffer[65536];
  for (;;) {
    if (!grown && !bytes->empty()) {
      bytes->reserve(static_cast<size_t>(st.st_size));
      grown = true;
    }
    size_t want = sizeof buffer;
    if (limit && limit - bytes->size() < want) want = limit - bytes->size();
    if (want == 0) break;
    ssize_t got = read(fd, buffer, want);
    if (got < 0) {
      if (systemError) *systemError = errno;
      close(fd);
      return false;
    }
    if (got == 0) break;
    bytes->append(buffer, static_cast<size_t>(got));
    if (scan && !scan->WorthReadingOn(std::string_view(bytes->data(), bytes->size()))) break;
  }
  close(fd);
  return true;
}

}  // namespace

svg::ScoreOutline MusicXmlOutline(const musicxml::Score& score) {
  svg::ScoreOutline outline;
  pugi::xml_node partList =
      score.parts.empty() ? pugi::xml_node() : score.parts.front().node.parent().child("part-list");
  // The part list's entries by id, the first of an id as a search from the
  // start would find it: a score may have 100,000 parts.
  std::unordered_map<std::string, pugi::xml_node> scoreParts;
  for (pugi::xml_node scorePart : partList.children("score-part"))
    for (pugi::xml_attribute a : scorePart.attributes())
      if (std::strcmp(a.name(), "id") == 0) scoreParts.emplace(a.value(), scorePart);
  std::set<std::pair<int64_t, int64_t>> bars;
  for (const musicxml::Part& part : score.parts) {
    const char* id = part.node.attribute("id").value();
    auto found = scoreParts.find(id);
    pugi::xml_node scorePart = found != scoreParts.end() ? found->second : pugi::xml_node();
    std::string name = scorePart.child("part-name").text().get();
    size_t first = name.find_first_not_of(" \t\r\n");
    // A part without a name is called by its id, as the file calls it (by
    // its number where even that is empty).
    if (first != std::string::npos)
      name = name.substr(first, name.find_last_not_of(" \t\r\n") + 1 - first);
    else
      name = *id ? std::string(id) : std::to_string(outline.voice_names.size() + 1);
    outline.AddVoice(name);
    for (const musicxml::Measure& measure : part.measures)
      if (bars.insert({measure.start.numerator(), measure.start.denominator()}).second)
        outline.bar_lines.push_back(measure.start);
  }
  // Grace notes never reach the engine, so the picture has none.
  for (const musicxml::Sound& sound : score.sounds)
    if (!sound.grace) outline.voice_of_note[sound.id] = sound.part;
  return outline;
}

bool IsMusicXmlScore(const std::string& scoreName) {
  if (HasExtension(scoreName, "musicxml") || HasExtension(scoreName, "mxl") ||
      HasExtension(scoreName, "xml"))
    return true;
  std::string start;
  return ReadRegularFile(scoreName, 512, &start) && musicxml::LooksLikeMusicXml(start);
}

int MusicXmlRun(const CommandLine& line, const std::string& scoreName,
                const RetuningTables& retuning, const MessageCatalogue& messages,
                std::ostream& echo, const ConversionTuning& tuning) {
  messages.Write(echo, DriverMessage::ReadingMusicXml, {scoreName});
  // Read into memory of huge pages: the document is parsed in it.
  musicxml::HugeText bytes;
  musicxml::ScoreFileScan scan;
  int systemError = 0;
  if (!ReadRegularFile(scoreName, 0, &bytes, &scan, &systemError)) {
    if (systemError)
      messages.Write(echo, DriverMessage::CannotReadBecause,
                     {scoreName, SystemErrorText(systemError)});
    else
      messages.Write(echo, DriverMessage::CannotRead, {scoreName});
    echo.flush();
    return ExitScoreError;
  }
  // When the process ends right after the run, the document and the score
  // (hundreds of megabytes of a large score) go with it.
  auto owned = std::make_unique<musicxml::Conversion>();
  musicxml::Conversion& conversion = *owned;
  LeftAtProcessEnd<musicxml::Conversion> leaveConversion(owned, tuning.ProcessEnds);
  musicxml::Error error;
  if (!conversion.Read(std::move(bytes), &error)) {
    messages.Write(echo, DriverMessage::MusicXmlRefused, {}, error.ToMessage());
    echo.flush();
    return ExitScoreError;
  }
  messages.Write(echo, DriverMessage::StepDone);
  for (const musicxml::Error& w : conversion.GetScore().warnings)
    messages.Write(echo, DriverMessage::MusicXmlWarning, {}, w.ToMessage());

  // The document's record hears the performance first, then the outputs.
  OutputStage stage(line, retuning, tuning, messages, echo,
                    conversion.Compressed() ? ScoreKind::CompressedMusicXml : ScoreKind::MusicXml,
                    scoreName);
  Performance& performance = stage.Perform({conversion.Listener()});
  Engine& engine = performance.engine();
  // Grace notes sound in the tone system in force, without being played.
  conversion.Record().SetPitchInForce([&engine](int instrument, int key) {
    if (!is_instrument(instrument)) {
      Pitch p;
      p.silent = false;
      p.units = static_cast<int64_t>(key) * Pitch::kUnitsPerSemitone;
      return p;
    }
    return PitchInToneSystem(*engine.instrument(instrument).tone_system, key);
  });
  performance.type_keys(ScoreTime(0), 0, line.KeyBoard);
  ScoreDetails& details = stage.Details();
  if (details.WantsSound()) {
    MidiPlayback played(performance, details, conversion.GetScore());
    conversion.Play(&played);
    played.Finish();
  } else {
    conversion.Play(&performance);
  }
  conversion.Record().SetPitchInForce(nullptr);
  if (details.WantsOutline()) details.Outline(MusicXmlOutline(conversion.GetScore()));
  stage.Played();

  musicxml::WriteOptions options;
  options.cents = line.Cents;
  options.semitones = line.Semitones;
  // Written straight into the temporary file: the document is not held
  // twice. The writer's warnings follow the line of its save.
  return stage.Save(
      [&] {
        return OutputContent::Written(
            [&](std::ostream& out) { return conversion.Write(options, out); });
      },
      [&] {
        for (const musicxml::WriteWarning& w : conversion.WriteWarnings())
          if (w.code == musicxml::ErrorCode::NotesBeyondOctaves)
            messages.Write(echo, DriverMessage::NotesBeyondOctaves,
                           {w.part, w.measure, std::to_string(w.notes)});
      });
}

}  // namespace kvar
