// What the engine reported for a score's notes: for every sounding note the
// pitches it takes and from when, as a timeline of changes. A report of an
// unchanged pitch, or of one moved by less than a millionth of a semitone,
// adds nothing; a report at the instant the note starts replaces its
// starting pitch. Grace notes, which the engine never hears, take the pitch
// in force for their key on their instrument: the engine's, when the run
// gives a way to ask it (SetPitchInForce); otherwise the one last reported
// for that key there, or for the key an octave or more away shifted by the
// octaves, or else the key's unretuned pitch (a change of the instrument's
// tone system forgets what was in force before).
#pragma once

#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/performance.h"
#include "musicxml/huge_pages.h"
#include "musicxml/score_player.h"

namespace kvar {
namespace musicxml {

struct PitchChange {
  ScoreTime time;
  Pitch pitch;
};

// The changes of one note, in time order: a view into its record, valid
// until the note is reported again.
class PitchChanges {
 public:
  PitchChanges(const PitchChange* begin, size_t size) : begin_(begin), size_(size) {}
  const PitchChange* begin() const { return begin_; }
  const PitchChange* end() const { return begin_ + size_; }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }

 private:
  const PitchChange* begin_;
  size_t size_;
};

class RetuningRecord : public PerformanceListener, public GraceListener {
 public:
  void note_started(ScoreTime time, NoteId id, int instrument, int key, Pitch pitch) override;
  void note_retuned(ScoreTime time, NoteId id, Pitch pitch) override;
  void note_ended(ScoreTime time, NoteId id) override;
  void tone_system_changed(ScoreTime time, int instrument, const ToneSystem& tones) override;
  void grace_note(ScoreTime time, NoteId id, int instrument, int key) override;

  // The pitch key has on instrument in the tone system in force now. While
  // one is set, the record keeps no pitches in force of its own: set it
  // before the first report and keep it to the last grace note.
  using PitchInForce = std::function<Pitch(int instrument, int key)>;
  void SetPitchInForce(PitchInForce pitchInForce) { pitch_in_force_ = std::move(pitchInForce); }

  // Makes room for notes numbered below count, before they are reported.
  void Reserve(size_t count) { notes_.reserve(count); }

  // The changes of note id, in time order; empty for a note never started.
  PitchChanges Changes(NoteId id) const;
  // The pitch of note id at time (the last change at or before it).
  Pitch PitchAt(NoteId id, ScoreTime time) const;

 private:
  // A note's changes: most notes have one, kept in the note; one that
  // changes while it sounds has them all in a list of its own.
  struct Note {
    int instrument = 0;
    int key = 0;
    bool started = false;
    PitchChange first;              // the only change, while more is empty
    std::vector<PitchChange> more;  // all changes, when there are two or more
    PitchChange& Last() { return more.empty() ? first : more.back(); }
    void Start(PitchChange change);
    void Add(PitchChange change);
    void DropLast();
  };
  struct InForce {
    ScoreTime since;                         // the time of the latest retuning heard
    std::unordered_map<int, Pitch> pitches;  // by key
  };
  Note& At(NoteId id);
  void Remember(int instrument, int key, Pitch pitch);

  HugeVector<Note> notes_;                     // by NoteId
  std::unordered_map<int, InForce> in_force_;  // by instrument
  PitchInForce pitch_in_force_;
};

}  // namespace musicxml
}  // namespace kvar
