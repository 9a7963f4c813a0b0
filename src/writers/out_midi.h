// The MIDI output device: plays the notes the retuning engine reports into a
// Standard MIDI File, so that a retuned score can be heard on any
// synthesizer.
//
// Every sounding note gets a MIDI channel of its own, with a pitch-bend
// message before its note-on, so that the channel's bend carries the note's
// deviation from the nearest semitone. A re-pitch of a held note is a new
// bend on its channel. The file is built in memory as events arrive, in
// time order, and written as a whole by Save. Its clock is the GUIDO walk's
// (AddTime), or, for readers of other formats, the score time of the
// reports themselves (FollowReportTimes). A voice's \instr tag (a
// General MIDI program name, or "MIDI n") sets the program of the channels
// its later notes take, and its \intens tag (ppp .. fff) their velocity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/retuning_tables.h"
#include "engine/note_id_map.h"
#include "engine/performance.h"
#include "guido/frac.h"
#include "writers/note_sources.h"
#include "writers/out_gis.h"

namespace kvar {

struct WriteFailure;

// Ticks per quarter note of the files written.
constexpr int MidiTicksPerQuarter = 960;
// The pitch-bend range set on every channel (RPN 0), in semitones each way.
constexpr int MidiBendRange = 12;
// The tempo when the score gives none: 120 quarter notes a minute.
constexpr int MidiDefaultTempo = 500000;  // microseconds per quarter note

// The output channels (0-based, never the drum channel 9) on which box plays:
// the channels declared for input channel box + 1 in channel_routing,
// after its redirection; all 15 melodic channels when the box has no
// channel of its own.
std::vector<int> MidiChannelsOfBox(const ChannelRouting& channel_routing, int box);

// The tempo a text gives as a metronome mark "n/d = bpm" ("1/4=60",
// "[1/4] = 85", "[/4] = 144", "Allegro [1/8.] = 90"), in microseconds per
// quarter note. False when the text holds no such mark or its tempo does not
// fit a MIDI tempo.
bool MidiTempoOfText(const char* text, int32_t& microsPerQuarter);

class MidiWriter : public PerformanceListener {
 public:
  // Notes play on the channels routing gives their box (the tables'
  // routing of the compile, which must outlive the device).
  // sources, when given, tells the voice of each note, for the programs
  // and velocities of \instr and \intens. With tuningMessages (/mts) the
  // pitch is written as MIDI tuning messages instead of bends: a note
  // sounds on the engine's key, which a real-time single-note tuning change
  // (device 7F) of its box's tuning program (box b uses program b of bank
  // 0, selected by RPN 4 and 3 on a channel when a note of another box
  // takes it) sets to the exact pitch before the note and again when a
  // retuning moves it.
  explicit MidiWriter(const ChannelRouting& routing, const NoteSources* sources = nullptr,
                      bool tuningMessages = false);
  MidiWriter(const MidiWriter&) = delete;
  MidiWriter& operator=(const MidiWriter&) = delete;

  // Starts the note on a free channel of instrument (the score note's box).
  void note_started(ScoreTime time, NoteId id, int instrument, int key, Pitch pitch) override;
  // A new bend for a sounding note whose pitch moved.
  void note_retuned(ScoreTime time, NoteId id, Pitch pitch) override;
  // The engine released the key: its note ends if it still sounds.
  void note_ended(ScoreTime time, NoteId id) override;
  // The bytes of a MIDIOUT action, sent at the current time.
  void midi_out(ScoreTime time, int instrument, const std::vector<uint8_t>& bytes) override;

  // A tempo event at the current time.
  void Tempo(int32_t microsPerQuarter);
  // Reads \tempo tags; everything else is no matter for the file.
  void PassToken(GuidoToken* token, char turn);
  // The same for a token of voice, which also reads its \instr and \intens.
  void PassToken(const VoiceId& voice, GuidoToken* token, char turn);
  void AddTime(frac time);

  // From now on the file's time is the score time of each report (and of
  // SetTime) instead of the sum of AddTime: for readers that play their
  // performance with exact score times and no GUIDO walk.
  void FollowReportTimes() { ClockFromReports = true; }
  // With FollowReportTimes: the time of what comes next (such as NoteEnd),
  // when no report carries it. Times never go back; an earlier one is
  // written at the latest time so far.
  void SetTime(ScoreTime time) {
    if (ClockFromReports && ReportNow < time) ReportNow = time;
  }

  // The articulated part of note id is over: the note stops sounding,
  // although the engine holds its key until the note's whole duration has
  // passed.
  void NoteEnd(NoteId id);

  // Ends every note still sounding and writes the file, replacing an old
  // one only when the new one is complete. False when it cannot be
  // written; an old file is then as it was, and failure (when given) says
  // why (no system reason for a performance too long for the format: see
  // TooLong).
  bool Save(const std::string& fileName, WriteFailure* failure = nullptr);
  // The file's bytes as Save writes them (ends the sounding notes too);
  // empty when the file would be too long.
  std::string FileBytes();
  // True when the performance went on past kMidiLastTick (a pause of 10^18
  // quarter notes, say): nothing after it is written, and the file is
  // refused rather than bridging the pause with billions of events.
  bool TooLong() const { return Overlong; }

 private:
  struct Note {
    NoteId Id;       // the performance's id of the score note
    int Instr;       // the engine's instrument of the note
    int Channel;     // 0-based; -1 when the note no longer sounds
    int Key;         // the MIDI note number it sounds on
    uint64_t Order;  // when it started, for ending the oldest first
    int64_t Start;   // tick of its note-on
    size_t BendAt;   // where the data bytes of the bend before its note-on are in Track
    // The slot of the next note started with the same id (a reader's id
    // used twice), or, for a free slot, the next free one; NoNote for none.
    size_t Next;
  };
  static constexpr size_t NoNote = SIZE_MAX;

  // Event writers: each puts the delta time since the previous event first.
  void Event(const std::string& bytes);
  void Send(int status, int channel, int data1, int data2);
  void Bend(int channel, double semitones);
  void Stop(Note& n);
  int FreeChannel(const std::vector<int>& channels);
  // Keeps n in a slot of Notes, after the notes of its id; its slot.
  size_t AddNote(const Note& n);
  // The first note started with id that the engine still holds; null for
  // none.
  Note* FirstNote(NoteId id);
  void Finish();
  // The tick of the current time, on whichever clock the writer follows.
  int64_t CurrentTick() const;

  // The value a voice's last \instr or \intens set, -1 for none.
  using VoiceSettings = std::vector<std::pair<VoiceId, int>>;
  int SettingOf(const VoiceSettings& settings, NoteId id) const;

  const ChannelRouting* Routing;
  const NoteSources* Sources;
  VoiceSettings Programs;    // by voice
  VoiceSettings Velocities;  // by voice
  int ChannelProgram[16];    // the program last sent on each channel, -1 none
  void Tune(int box, int key, Pitch pitch);
  bool TuningMessages;
  int ChannelTuning[16];   // the tuning program selected on each channel, -1 none
  int32_t Tuned[16][128];  // per box and key the tuning last sent, -1 none
  DeviationCache Deviations;
  std::string Track;     // the events so far
  int64_t LastTick = 0;  // time of the latest event written
  frac Now;              // score time in whole notes, as AddTime sums it
  bool ClockFromReports = false;
  ScoreTime ReportNow;  // the latest report's time, when ClockFromReports
  bool Finished = false;
  bool Overlong = false;
  uint64_t Counter = 0;  // orders note starts and channel releases
  // The keys the engine holds, sounding or not, in slots that a note's end
  // frees for a later one; the first slot of each id, and the free slots.
  // A chord of 100,000 notes holds them all, so no report searches them.
  std::vector<Note> Notes;
  NoteIdMap<size_t> FirstSlotOf;
  size_t FreeSlot = NoNote;
  // Per channel: true while a note sounds on it (the one in the slot
  // SoundingOn names), and when it was freed.
  bool Busy[16] = {};
  size_t SoundingOn[16];
  uint64_t FreedAt[16] = {};
  // Per channel: the bend value last sent.
  int CurrentBend[16] = {};
};

}  // namespace kvar
