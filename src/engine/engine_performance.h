// The engine's implementation of a performance: plays what a reader sends
// (notes by the reader's note ids, key strings, MIDI bytes) on an Engine and
// turns the engine's reports into reports per note id for the listener.
//
// The engine itself knows keys, not notes: it tells its listener that a key
// of an instrument starts or stops, and that an instrument's tone system
// changed. The Performance knows which note id it is playing when it calls
// the engine (the engine answers before it returns), keeps the sounding
// notes per instrument in the order they started, and computes each note's
// exact pitch from the tone system the engine gives: at its start, and
// again for every sounding note of an instrument whose tone system changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "compiler/declarations.h"
#include "compiler/retuning_tables.h"
#include "engine/engine.h"
#include "engine/listener.h"
#include "engine/note_id_map.h"
#include "engine/performance.h"

namespace kvar {

// The exact pitch of key in tones: the period count times the period plus
// the tone of its position, in 64 bits (no wrapping), or silent.
Pitch PitchInToneSystem(const ToneSystem& tones, int key);

class Performance : public PerformanceInput {
 public:
  Performance(const RetuningTables& tables, PerformanceListener& listener);
  Performance(const Performance&) = delete;
  Performance& operator=(const Performance&) = delete;

  void type_keys(ScoreTime time, int instrument, std::string_view keys) override;
  void note_on(ScoreTime time, NoteId id, int instrument, int key, int velocity) override;
  void note_off(ScoreTime time, NoteId id) override;
  void midi_in(ScoreTime time, ByteSpan bytes) override;

  // Makes room for `notes` notes sounding at once, so that playing no more
  // than that allocates nothing: a live run plays in an audio callback,
  // which may not allocate. Without it the tables grow as they need.
  void reserve_notes(size_t notes);

  // The engine, for what a run sets up before it plays (a start tone
  // system for every instrument, the reset between runs).
  Engine& engine() { return engine_; }

  // The notes played so far that are silent because their pitch left the
  // scale, each counted once: at its start, or when a retuning silenced it
  // while it sounded. A run warns of them when it has played.
  const NotesOutOfRange& notes_out_of_range() const { return out_of_range_; }

 private:
  // Hears the engine and reports to the performance's listener.
  class EngineReports : public EngineListener {
   public:
    explicit EngineReports(Performance& p) : p_(p) {}
    void note_on(int16_t instr, const ToneSystem* tones, int16_t key, int16_t velocity) override;
    void note_off(int16_t instr, int16_t key, int16_t velocity) override;
    void notes_correct(int16_t instr, const ToneSystem* tones) override;
    void action_run(int instr, const char* name) override;
    void midi_out(const MidiByteList* bytes) override;

   private:
    Performance& p_;
  };

  struct SoundingNote {
    NoteId id;
    int instrument;  // as the reader gave it
    int key;
    bool silent;  // a silent note stays silent
  };

  PerformanceListener& listener_;
  EngineReports reports_;
  Engine engine_;
  ScoreTime now_;
  // The note the engine is being asked about, while it answers.
  bool pending_ = false;
  SoundingNote pending_note_{};
  int pending_slot_ = -1;  // its slot while it ends
  // Per engine instrument, the notes that sound on it in the order they
  // started; the last list holds the notes of other instrument numbers,
  // which are never retuned. The lists are threaded through one array of
  // slots (released slots are reused), and each note id finds its slot, so
  // a note ends in constant time however many sound at once (a score of
  // 80,000 voices has 80,000).
  struct Slot {
    SoundingNote note;
    int list;      // the instrument list it is in
    int previous;  // -1 at the front
    int next;      // -1 at the end; for a free slot, the next free one
  };
  struct List {
    int first = -1;
    int last = -1;
  };
  std::vector<Slot> slots_;
  int free_slot_ = -1;
  List sounding_[kInstrumentCount + 1];
  NoteIdMap<int> slot_of_;
  int last_action_instrument_ = 0;
  // The bytes of the MIDIOUT action reported, sized for the longest action
  // of the tables, so that a report allocates nothing.
  std::vector<uint8_t> midi_out_bytes_;
  NotesOutOfRange out_of_range_;
  // Counts a note that is silent at pitch in tones at key, if its tone left
  // the scale.
  void count_if_out_of_range(const ToneSystem& tones, int key);

  static int list_of(int instrument) {
    return is_instrument(instrument) ? instrument : kInstrumentCount;
  }
  // Appends note to its instrument's list; returns its slot.
  int add_sounding(const SoundingNote& note);
  void remove_sounding(int slot);
};

// Hands every report on to several listeners, in the order they were added.
class ListenerFanOut : public PerformanceListener {
 public:
  void add(PerformanceListener& l) {
    listeners_.push_back(&l);
    if (l.hears_notes()) note_listeners_.push_back(&l);
  }
  void note_started(ScoreTime t, NoteId id, int instrument, int key, Pitch pitch) override;
  void note_retuned(ScoreTime t, NoteId id, Pitch pitch) override;
  void note_ended(ScoreTime t, NoteId id) override;
  void action_executed(ScoreTime t, int instrument, std::string_view name) override;
  void tone_system_changed(ScoreTime t, int instrument, const ToneSystem& tones) override;
  void midi_out(ScoreTime t, int instrument, ByteSpan bytes) override;

 private:
  std::vector<PerformanceListener*> listeners_;
  std::vector<PerformanceListener*> note_listeners_;  // those of them that hear notes
};

}  // namespace kvar
