// The /svg pictures: the tone systems of a tuning program alone
// (tuning.kvar.svg), drawn from the run-time tables the compile made, and
// what the readers tell the picture of a retuned score (score.kvar.svg,
// which the output stage draws from the performance's reports and the
// outline the score's reader gives): the outlines of GUIDO walks and of
// MIDI files; a MusicXML score's is made by its run.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "driver/command_line.h"
#include "driver/message_catalogue.h"
#include "engine/key_names.h"
#include "engine/performance.h"
#include "engine/score_time.h"
#include "heads/voice_id.h"
#include "midi/midi_file.h"
#include "midi/midi_player.h"
#include "svg/score_picture.h"
#include "svg/tuning_picture.h"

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
// event's note.
class MidiFileOutline : public MidiEventCursor, public PerformanceListener {
 public:
  // Keeps the tracks of the first notes the picture can draw.
  MidiFileOutline(const MidiFile& file, size_t max_notes) : file_(file), max_notes_(max_notes) {}
  void AtEvent(size_t track, size_t) override { track_ = track; }
  void AtEnd() override {}
  void note_started(ScoreTime, NoteId id, int, int, Pitch) override { Note(id); }
  void note_retuned(ScoreTime, NoteId, Pitch) override {}
  void note_ended(ScoreTime, NoteId) override {}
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

// Every tone system the program compiled into `compilation` declares, in
// declaration order, titled as the tables title them. One whose values the
// pitch scale cannot hold is left out, with the compiler's message printed
// to echo.
std::vector<svg::ToneLadder> DeclaredToneLadders(Compilation& compilation,
                                                 const MessageCatalogue& messages,
                                                 std::ostream& echo);

// Writes the picture of ladders to the tuning file's name with .kvar.svg
// (OutputNames), as every output is saved (SaveOutput). False, with the
// reason printed and any earlier file of that name untouched, when it
// cannot be written or would replace an input.
bool SaveTuningPicture(const CommandLine& line, const std::string& tuningFile,
                       const std::vector<svg::ToneLadder>& ladders,
                       const MessageCatalogue& messages, std::ostream& echo);

}  // namespace kvar
