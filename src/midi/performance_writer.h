// The MIDI file of a score's performance (/midi, and the audio of /wav):
// plays the notes the retuning engine reports into a Standard MIDI File,
// so that a retuned score can be heard on any synthesizer.
//
// In pitch bend every sounding note gets a MIDI channel of its own while
// one is free, with a pitch-bend message before its note-on, so that the
// channel's bend carries the note's deviation from the nearest semitone;
// a re-pitch of a held note is a new bend on its channel. As an MPE zone
// the same bends go to the zone's member channels, and the programs to its
// manager channel. With tuning messages a single-note tuning change sets
// the note's key instead, and the notes of a tuning program share channels
// as their keys allow. Which channel a note takes is the channel
// allocation's rule (midi/channel_allocation.h); no note is ever cut short
// for another. The file is built in memory as events arrive, in time
// order; its clock is the score time of the reports. What the reports do
// not carry the score's reader tells through the writer's own calls: when
// a note's articulated part ends, the tempo marks, and the program and
// velocity a note is played with (a GUIDO voice's \instr and \intens). The
// writer knows no score format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/note_id_map.h"
#include "engine/performance.h"
#include "engine/written_pitch.h"
#include "midi/channel_allocation.h"
#include "midi/channel_routing.h"
#include "midi/midi_messages.h"

namespace kvar {

// Ticks per quarter note of the files written.
constexpr int kMidiTicksPerQuarter = 960;
// The tempo when the score gives none: 120 quarter notes a minute.
constexpr int kMidiDefaultTempo = 500000;  // microseconds per quarter note

class PerformanceMidiWriter : public PerformanceListener, private MidiMessageSink {
 public:
  // Notes play on the channels routing gives their instrument (the score
  // note's box), which must outlive the writer; as an MPE zone (Mpe) on
  // its member channels instead. In pitch bend and MPE the bend range is
  // bend_range semitones each way, set by RPN 0 on every channel that
  // bends (the MPE zone's configuration message before it). With
  // TuningMessages (/mts) a note sounds on the engine's key, which a
  // real-time single-note tuning change of its box's tuning program (box b
  // uses program b of bank 0, selected on a channel when a note of another
  // box takes it) sets to the exact pitch before the note and again when
  // a retuning moves it.
  PerformanceMidiWriter(const MidiChannelRouting& routing, MidiTuningMethod method,
                        int bend_range = kBendRange);
  PerformanceMidiWriter(const PerformanceMidiWriter&) = delete;
  PerformanceMidiWriter& operator=(const PerformanceMidiWriter&) = delete;

  // Starts the note on a channel of instrument (the score note's box).
  void note_started(ScoreTime time, NoteId id, int instrument, int key, Pitch pitch) override;
  // A new bend for a sounding note whose pitch moved.
  void note_retuned(ScoreTime time, NoteId id, Pitch pitch) override;
  // The engine released the key: its note ends if it still sounds.
  void note_ended(ScoreTime time, NoteId id) override;
  // The bytes of a MIDIOUT action, sent at the time.
  void midi_out(ScoreTime time, int instrument, ByteSpan bytes) override;

  // What the reader tells. Times never go back: an earlier one is written
  // at the latest time so far.
  //
  // A tempo from time on, in microseconds a quarter note.
  void Tempo(ScoreTime time, int32_t micros_per_quarter);
  // The articulated part of note id is over: the note stops sounding,
  // although the engine holds its key until the note's whole duration has
  // passed.
  void NoteSoundingEnds(ScoreTime time, NoteId id);
  // The note id that starts next is played with this General MIDI program
  // (0 .. 127; -1 none: the channel's) and velocity (-1: 100).
  void NoteSound(NoteId id, int program, int velocity);
  // The score ends at time, after its last rests: so does the file.
  void ScoreEnds(ScoreTime time) { SetTime(time); }

  // Ends every note still sounding and gives the file's bytes; empty when
  // the file would be too long (see TooLong).
  std::string FileBytes();
  // True when the performance went on past kMidiLastTick (a pause of 10^18
  // quarter notes, say): nothing after it is written, and the file is
  // refused rather than bridging the pause with billions of events.
  bool TooLong() const { return overlong_; }
  // The notes that had to share a channel because none was left.
  const SharedChannelNotes& Shared() const { return shared_; }

 private:
  struct Note {
    NoteId id;       // the performance's id of the score note
    int instrument;  // the engine's instrument of the note
    int channel;     // 0-based; -1 when the note no longer sounds
    int key;         // the MIDI note number it sounds on
    // Tuning messages: the tuning program whose key it sounds on, and
    // whether the note tunes it (not a note that shares a channel of
    // another program).
    int program;
    bool tunes;
    // Pitch bend: the note took its channel when it sounded nothing, so
    // the channel's bend follows it; a note that shares the channel keeps
    // the bend it has.
    bool leads;
    int64_t start;   // tick of its note-on
    size_t bend_at;  // where the data bytes of the bend before its note-on are in track_; kNoNote:
                     // none
    // The slot of the next note started with the same id (a reader's id
    // used twice), or, for a free slot, the next free one; kNoNote for none.
    size_t next;
    // The notes sounding, in the order they started: the slots before and
    // after this one.
    size_t earlier, later;
  };
  static constexpr size_t kNoNote = SIZE_MAX;

  // A message of an encoder, as an event of the track.
  void Message(const uint8_t* bytes, size_t size) override;
  // Writes the delta time of an event at the current tick; false when no
  // more events may be written (the file is finished, or too long).
  bool Delta();
  void Event(const std::string& bytes);
  void Send(int kind, int channel, int data1, int data2 = 0) {
    SendChannelMessage(*this, kind, channel, data1, data2);
  }
  void Bend(int channel, double semitones);
  // The note stops sounding: its note-off, unless another note sounds its
  // key on its channel.
  void Stop(Note& n);
  // The channels a note of instrument may take.
  const std::vector<int>& PoolOf(int instrument) const;
  // A note of program (-1: the channel's) starts on channel c: the program
  // is sent where it applies (the channel, or an MPE zone's manager).
  void SetProgram(int c, int program);
  // Keeps n in a slot of notes_, after the notes of its id and at the end
  // of the sounding notes; its slot.
  size_t AddNote(const Note& n);
  // The note leaves the sounding notes, without a message.
  void Unlink(Note& n);
  // The first note started with id that the engine still holds; null for
  // none.
  Note* FirstNote(NoteId id);
  void Finish();
  void SetTime(ScoreTime time) {
    if (now_ < time) now_ = time;
  }
  // The tick of the latest time reported.
  int64_t CurrentTick() const;
  void Tune(int program, int key, int32_t value);
  // The program and velocity told for note id, -1 for none.
  int ProgramOf(NoteId id) const { return id == sound_id_ ? sound_program_ : -1; }
  int VelocityOf(NoteId id) const { return id == sound_id_ ? sound_velocity_ : -1; }

  const MidiChannelRouting& routing_;
  const MidiTuningMethod method_;
  const int bend_range_;
  std::vector<int> members_;  // an MPE zone's member channels
  NoteId sound_id_ = 0;
  int sound_program_ = -1, sound_velocity_ = -1;
  int channel_program_[kMidiChannels];  // the program last sent on each channel, -1 none
  DeviationCache deviations_;
  std::string track_;      // the events so far
  int64_t last_tick_ = 0;  // time of the latest event written
  ScoreTime now_;          // the latest time reported
  bool finished_ = false;
  bool overlong_ = false;
  // The keys the engine holds, sounding or not, in slots that a note's end
  // frees for a later one; the first slot of each id, and the free slots.
  // A chord of 100,000 notes holds them all, so no report searches them.
  std::vector<Note> notes_;
  NoteIdMap<size_t> first_slot_of_;
  size_t free_slot_ = kNoNote;
  size_t first_sounding_ = kNoNote, last_sounding_ = kNoNote;
  ChannelAllocation channels_;
  SharedChannelNotes shared_;
};

}  // namespace kvar
