// The /svg pictures the driver writes: the tone systems of a tuning program
// alone (tuning.kvar.svg), drawn from the run-time tables the compile made,
// and the picture of a retuned score (score.kvar.svg), drawn from the
// performance's reports and the outline of the score its reader gives
// (for GUIDO, the GuidoOutline the walk fills).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "driver/command_line.h"
#include "driver/message_catalogue.h"
#include "engine/performance.h"
#include "engine/score_time.h"
#include "heads/voice_id.h"
#include "midi/midi_file.h"
#include "midi/midi_player.h"
#include "svg/score_picture.h"
#include "svg/tuning_picture.h"
#include "writers/out_table.h"

namespace kvar {

class Compilation;

// How the tables (/table) and the pictures (/svg) name the keys for the
// reader of the messages: in English in scientific pitch with the score's
// name beside it ("C4 / c0" for key 60, middle C); in German, and so in the
// C locale, as the written score has it ("c0"), as they always have.
NoteNaming NoteNamingFor(const MessageCatalogue& messages);

// What the picture of a score needs from the GUIDO walk: the voice of every
// note it numbers and the time of every bar line ("|" or \bar). The lanes
// are the voices of the first segment that parts the score's notes (the
// voices of a chorale in `[ { [..], [..] } ]`), numbered in order of their
// first note; chords stay in the lane of their voice, and a score whose
// notes lie in one sequence with chords in it is one lane.
class GuidoOutline {
 public:
  // Keeps the voices of the first notes the picture can draw (see
  // svg::RetuningRecorder).
  explicit GuidoOutline(size_t max_notes) : max_notes_(max_notes) {}
  void Note(NoteId id, const VoiceId& voice);
  void BarLine(ScoreTime time) { bar_lines_.push_back(time); }
  svg::ScoreOutline Finish();

 private:
  // The voice of each note, as the codes of its identifier from the root,
  // and how many leading codes all notes so far share.
  std::vector<std::pair<NoteId, std::vector<uint32_t>>> voice_paths_;
  size_t shared_ = 0;
  size_t max_notes_;
  std::vector<ScoreTime> bar_lines_;
};

// What the picture of a MIDI file needs from it: a lane per track that
// has notes played (named by its first track-name meta event, "Track n"
// after its place in the file otherwise), and bar lines from the time
// signatures (4/4 until the first; one that falls inside a bar starts a
// new one), up to the file's last event. The player tells it the event it
// plays (MidiEventCursor), the engine's note_started the id of that
// event's note (Note).
class MidiFileOutline : public MidiEventCursor {
 public:
  // Keeps the tracks of the first notes the picture can draw.
  MidiFileOutline(const MidiFile& file, size_t max_notes) : file_(file), max_notes_(max_notes) {}
  void at_event(size_t track, size_t) override { track_ = track; }
  void at_end() override {}
  void Note(NoteId id) {
    if (track_of_note_.size() <= max_notes_) track_of_note_.emplace_back(id, track_);
  }
  svg::ScoreOutline Finish() const;

 private:
  const MidiFile& file_;
  size_t max_notes_;
  size_t track_ = 0;
  std::vector<std::pair<NoteId, size_t>> track_of_note_;
};

// Writes the picture of the performance record heard and the outline the
// score's reader gave (a GUIDO walk, a MusicXML score, a MIDI file) to
// OutputName(line, "kvar.svg"), telling it on echo as a saved output is
// told. False, with the reason printed and any earlier file of that name
// untouched, when it cannot be written or would replace an input.
bool SaveScorePicture(const CommandLine& line, const std::string& scoreName,
                      svg::RetuningRecorder& recorder, const svg::ScoreOutline& outline,
                      const MessageCatalogue& messages, std::ostream& echo);

// Every tone system the program compiled into `compilation` declares, in
// declaration order, titled as the tables title them. One whose values the
// pitch scale cannot hold is left out, with the compiler's message printed
// to echo.
std::vector<svg::ToneLadder> DeclaredToneLadders(Compilation& compilation,
                                                 const MessageCatalogue& messages,
                                                 std::ostream& echo);

// Writes the picture of ladders to OutputNameOf(line, tuning file,
// "kvar.svg"), telling it on echo as a saved output is told. False, with
// the reason printed and any earlier file of that name untouched, when it
// cannot be written or would replace an input.
bool SaveTuningPicture(const CommandLine& line, const std::string& tuningFile,
                       const std::vector<svg::ToneLadder>& ladders,
                       const MessageCatalogue& messages, std::ostream& echo);

}  // namespace kvar
