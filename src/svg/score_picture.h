// The picture of a retuned score (the /svg option): time from left to right
// in quarter notes with the score's bar lines, one lane per voice, each
// note a bar at its key's height coloured by its deviation from equal
// temperament, the pieces of a note that a retuning re-pitched while it
// sounds joined with a step, each executed action a thin labelled line, a
// line across the top for each instrument that retunes, following the
// deviation of its tone system's anchor, so drift shows, and for pictures
// of up to 2,000 notes a table of every note's cents under the lanes.
//
// It is fed by two things only: what the reader says of the score (a
// ScoreOutline: voices, their names, which voice each note is in, bar
// lines) and what the engine reports while it plays (a RetuningRecorder,
// which is a PerformanceListener). The drawing is plain SVG text.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/key_names.h"
#include "engine/performance.h"
#include "engine/score_time.h"
#include "svg/tuning_picture.h"

namespace kvar {
namespace svg {

// What a reader says of the score.
struct ScoreOutline {
  // Voice names, indexed by voice number; an empty name is shown as
  // "Voice <number + 1>".
  std::vector<std::string> voice_names;
  // The voice of each note the reader numbered; a note missing here is
  // drawn in a lane of its own for such notes.
  std::unordered_map<NoteId, int> voice_of_note;
  // The times of the bar lines, in any order.
  std::vector<ScoreTime> bar_lines;

  // Adds a voice and returns its number.
  int AddVoice(std::string name = std::string()) {
    voice_names.push_back(std::move(name));
    return static_cast<int>(voice_names.size()) - 1;
  }
};

// How large the picture may grow. Past a limit of notes, actions, tone
// systems or width the picture shows the beginning up to the time where the
// limit is reached and says there where and why it stops; past the height
// it shows the first lanes and says how many are left out. The defaults keep the picture opening in
// a browser in about a second.
struct PictureLimits {
  std::size_t max_notes = 20000;
  std::size_t max_actions = 5000;
  std::size_t max_tone_systems = 5000;
  double max_width = 400000;  // pixels
  double max_height = 40000;  // pixels: lanes beyond are left out, and said so
  // Up to so many notes drawn, their figures are also listed in a table
  // under the lanes, readable without the hover.
  std::size_t max_table_notes = 2000;
};

// One note as the engine reported it: the pitch from its start and every
// change of pitch while it sounded.
struct RecordedNote {
  struct Piece {
    ScoreTime start;
    Pitch pitch;
  };
  NoteId id = 0;
  int instrument = 0;
  int key = 0;
  std::vector<Piece> pieces;  // never empty; the first starts with the note
  ScoreTime end;              // when ended; else the performance's end
  bool ended = false;
};

struct RecordedAction {
  ScoreTime time;
  int instrument = 0;
  std::string name;
};

// An instrument's tone system after the actions of one trigger, as much of
// it as the drift line needs.
struct RecordedToneSystem {
  ScoreTime time;
  int instrument = 0;
  int anchor = 0;
  int width = 0;
  double period_cents = 0;
  bool has_tone = false;    // false: no key sounds in it
  double anchor_cents = 0;  // see ToneLadder::anchor_deviation
  bool equal_tempered = false;
};

// Everything a performance reported, in report order (which is time order).
struct RetuningRecord {
  std::vector<RecordedNote> notes;
  std::vector<RecordedAction> actions;
  std::vector<RecordedToneSystem> tone_systems;
  ScoreTime end;  // the latest time reported
  // How many there were; beyond the limits the picture draws only the
  // first ones, so only those are kept.
  std::size_t note_count = 0, action_count = 0;
};

// Records the reports of one performance for the picture.
// Only as many notes, actions and tone systems as the limits let the
// picture draw (one more of each, which marks where it stops) are kept;
// the rest are counted, so a long score costs no more memory than the
// picture of its beginning.
class RetuningRecorder : public PerformanceListener {
 public:
  explicit RetuningRecorder(const PictureLimits& limits = PictureLimits()) : limits_(limits) {}
  void note_started(ScoreTime time, NoteId id, int instrument, int key, Pitch pitch) override;
  void note_retuned(ScoreTime time, NoteId id, Pitch pitch) override;
  void note_ended(ScoreTime time, NoteId id) override;
  void action_executed(ScoreTime time, int instrument, std::string_view name) override;
  void tone_system_changed(ScoreTime time, int instrument, const ToneSystem& tones) override;
  // The tone system of instrument from time on. A later one at the same
  // time (the tone system after a logic's initial tuning and after the
  // logic's first action list) replaces the earlier one.
  void ToneSystemInForce(ScoreTime time, int instrument, const ToneLadder& tones);

  // Ends the notes still sounding at the latest time reported and hands
  // over what was recorded.
  RetuningRecord Finish();

 private:
  void Saw(ScoreTime time) {
    if (record_.end < time) record_.end = time;
  }
  PictureLimits limits_;
  RetuningRecord record_;
  std::unordered_map<NoteId, std::size_t> sounding_;  // note id -> index in notes
};

// The whole SVG document. title heads the picture (the score and tuning);
// naming is how it names the keys (the driver's choice for the reader).
std::string DrawScorePicture(const std::string& title, const ScoreOutline& outline,
                             const RetuningRecord& record,
                             const PictureLimits& limits = PictureLimits(),
                             NoteNaming naming = NoteNaming::Score);

}  // namespace svg
}  // namespace kvar
