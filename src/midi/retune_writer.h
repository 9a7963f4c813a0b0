// The writer of retuned MIDI files. It listens to the performance of a MIDI
// file (the player tells it which input event is playing, the engine what
// pitch each note takes) and writes the input again, every event at its
// tick in its track, with the tuning added in one of two ways:
//
// - Tuning messages (the default): the notes keep their channels and keys.
//   Each instrument has a tuning program of its own (instrument i uses
//   program i of bank 0), selected at the start (RPN 4 bank, RPN 3
//   program) on every channel that plays retuned notes, and again after a
//   reset of the synthesizer in the file. Before a note starts, and when a
//   retuning moves a sounding note, a real-time single-note tuning change
//   (universal real-time sysex, device 7F) sets its key in its program to
//   the exact pitch: a semitone and a 14-bit fraction of one. What goes
//   out for each event is the TuningMessageStream's (retune_stream.h),
//   which the live run's writer shares; this writer turns it into edits
//   of the file's tracks and adds the set-up.
// - Pitch bend: each sounding note gets an output channel of its own from
//   its input channel's pool, struck at the nearest key with a bend (range
//   set by RPN 0) for the rest; a retuning is a new bend. Programs,
//   controllers, pressure and the player's own bend of the input channel
//   go to every channel its notes use. Which channel a note takes is the
//   channel allocation's rule (midi/channel_allocation.h): when all
//   channels of the pool sound, a note shares the one whose bend is
//   nearest its own, and the notes that share are counted for a warning.
//
// - MPE (/mpe): the bends of pitch bend on the member channels of an MPE
//   lower zone (channels 2 to 16), one note a member, the member released
//   longest ago taken first; the zone's configuration message (RPN 6 on
//   channel 1) and the members' bend range (RPN 0) start the file. What
//   applies to all notes of an input channel (programs, controllers,
//   channel pressure) goes to the zone's manager channel, 1, once; the
//   player's bend and key pressure to the members its notes sound on. All
//   input channels share the one zone.
//
// A note whose key a retuning leaves without a tone stops then (a note-off
// is added; its own release is left out).
// Channels that the routing does not play (channel 10 unless declared) and
// every sysex and meta event are copied untouched; only with tuning
// messages, the file's own tuning messages and its selections of a tuning
// program or bank (RPN 3, 4) are left out, with a warning that counts them,
// as they would undo the writer's. A note the engine makes
// silent is left out, with its release; a pitch outside keys 0..127 is
// played at the nearest end, with a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/performance.h"
#include "midi/channel_allocation.h"
#include "midi/channel_routing.h"
#include "midi/midi_file.h"
#include "midi/midi_messages.h"
#include "midi/midi_player.h"
#include "midi/retune_stream.h"

namespace kvar {

class MidiRetuneWriter : public PerformanceListener, public MidiEventCursor {
 public:
  // bend_range: the semitones each way of the output channels' bends
  // (pitch bend and MPE), set by RPN 0.
  MidiRetuneWriter(const MidiFile& input, const MidiChannelRouting& routing,
                   MidiTuningMethod method, int bend_range = kBendRange);

  void AtEvent(size_t track, size_t index) override;
  void AtEnd() override;

  void note_started(ScoreTime time, NoteId id, int instrument, int key, Pitch pitch) override;
  void note_retuned(ScoreTime time, NoteId id, Pitch pitch) override;
  void note_ended(ScoreTime time, NoteId id) override;
  void midi_out(ScoreTime time, int instrument, ByteSpan bytes) override;

  // The retuned file, after the performance; empty when a track would be
  // longer than a MIDI file can say (longest_track bytes: 4 GB, but in
  // tests).
  std::string Bytes(uint64_t longest_track = kLongestMidiTrack) const;
  // The warnings of the performance, one line each, without line end: of
  // each kind the first kWarningsShown in full, then how many more there
  // were.
  std::vector<std::string> Warnings() const;
  static constexpr int kWarningsShown = 20;
  // The notes that had to share an output channel (pitch bend) because
  // none of their pool was free.
  const SharedChannelNotes& Shared() const { return shared_; }

 private:
  // A change to one input event: an event added before it, the event
  // replaced by another, or left out. The event added or put in its place
  // has its data in byte store 1; its fields are held here, in 24 bytes a
  // change (a file of a million notes has millions).
  struct Edit {
    enum Kind : uint8_t { Insert, Replace, Drop };
    uint64_t tick;
    uint32_t data, length;
    uint32_t index;  // of the input event in its track (a file holds less than 4 GB)
    uint8_t status, meta_type;
    Kind kind;
    MidiEvent Event() const;
  };
  static constexpr NoteId kNoNote = UINT32_MAX;
  // A note's place in a list of notes (an input channel's sounding notes,
  // the notes on an output channel): the notes before and after it.
  struct Links {
    NoteId previous = kNoNote, next = kNoNote;
  };
  // Notes in the order they started, threaded through the notes
  // themselves, so that a release leaves its lists at once however many
  // notes sound (a file may hold a million at once).
  struct NoteList {
    NoteId first = kNoNote, last = kNoNote;
  };
  // What every note needs, by NoteId: a file's notes are numbered in
  // order, so this is a few bytes a note of the file.
  struct Note {
    bool live = false;
    bool silent = false;
    uint8_t input_channel = 0;
    uint8_t input_key = 0;
    uint8_t program = 0;      // tuning messages: the instrument's tuning program
    uint8_t out_channel = 0;  // pitch bend: the channel it sounds on
    uint8_t out_key = 0;      // the key it was struck on
  };
  // A note played with pitch bend, by NoteId, in the lists it sounds in:
  // its input channel's and its output channel's.
  struct BentNote {
    double deviation = 0;  // semitones from out_key
    uint64_t started = 0;  // when it started, among all notes
    Links in_links;
    Links out_links;
  };
  // Where the notes of one key of an input channel sound, for the
  // player's pressure on that key: each output channel and key they were
  // struck on, with how many notes sound there, in the order the first of
  // them started.
  struct KeyPlace {
    uint8_t out_channel, out_key;
    uint32_t notes;
  };
  // An output channel's notes; its owner (the input channel whose programs
  // and controllers it has), its bend and what sounds on it are the
  // channel allocation's.
  struct OutChannel {
    NoteList notes;
    // The note that took the channel when it sounded nothing, while it
    // sounds: the channel's bend follows it (a retuning, the player's
    // bend); the notes that share the channel keep the bend it has.
    NoteId leader = kNoNote;
  };
  struct InChannel {
    int program = -1;
    int controllers[128];
    int bend = kBendCentre;  // the player's own bend
    double bend_range = 2;   // the player's bend range (RPN 0), semitones
    int rpn_msb = 127, rpn_lsb = 127;
    NoteList notes;  // sounding notes
    std::vector<KeyPlace> places_of_key[128];
    InChannel();
  };
  // Where the encoders' messages go: an event inserted before the one
  // playing.
  class InsertSink : public MidiMessageSink {
   public:
    explicit InsertSink(MidiRetuneWriter& writer) : writer_(writer) {}
    void Message(const uint8_t* bytes, size_t size) override;

   private:
    MidiRetuneWriter& writer_;
  };

  const MidiEvent* Current() const;
  uint64_t CurrentTick() const;
  void Insert(const char* bytes, size_t size, uint8_t status, uint8_t meta_type = 0);
  void InsertChannelMessage(int status, int data1, int data2 = -1);
  void ReplaceCurrent(int status, int data1, int data2);
  void DropCurrent();
  Pitch Clamped(Pitch pitch, int key, int channel);
  void BendEvent(const MidiEvent& e);
  void StartBent(ScoreTime time, NoteId id, int channel, Pitch pitch, int velocity);
  void TakeChannel(int out, int input_channel);
  // The note leaves its output channel; true when no other note sounds its
  // key there, so that its note-off is due.
  bool ReleaseChannel(NoteId id);
  void Append(NoteList& list, Links BentNote::*links, NoteId id);
  void Remove(NoteList& list, Links BentNote::*links, NoteId id);
  void SendBend(int out, int value);
  int BendValue(NoteId id) const;
  static bool IsReset(const MidiEvent& e, const std::string& bytes);
  static bool IsTuningChange(const MidiEvent& e, const std::string& bytes);
  enum WarningKind { BeyondKeys, BeyondBendRange, kWarningKinds };
  void Warn(WarningKind kind, std::string text);

  // The stream's changes as edits of the tracks, and its warnings as the
  // writer's.
  class StreamEdits : public RetuneEdits {
   public:
    explicit StreamEdits(MidiRetuneWriter& writer) : writer_(writer) {}
    void Message(const uint8_t* bytes, size_t size) override;
    void Raw(const uint8_t* bytes, size_t size) override;
    void DropCurrent() override { writer_.DropCurrent(); }
    void PitchBeyondKeys(int channel, int key, double semitones, int end) override;

   private:
    MidiRetuneWriter& writer_;
  };

  // Whether the notes are bent on channels of their own (pitch bend, MPE).
  bool Bends() const { return method_ != MidiTuningMethod::TuningMessages; }
  // The output channels a bent note of input_channel may take.
  const std::vector<int>& PoolOf(int input_channel) const;

  const MidiFile& input_;
  const MidiChannelRouting& routing_;
  MidiTuningMethod method_;
  int bend_range_;
  std::vector<int> members_;  // MPE: the zone's member channels
  StreamEdits stream_edits_;
  TuningMessageStream stream_;            // tuning messages: what goes out at each event
  std::vector<std::vector<Edit>> edits_;  // per track, in event order
  std::string store_;                     // byte store 1: the bytes added
  size_t track_ = 0, index_ = 0;          // the event playing
  bool ended_ = false;
  std::vector<Note> notes_;     // by NoteId
  std::vector<BentNote> bent_;  // by NoteId, with pitch bend
  std::vector<std::string> warnings_;
  uint64_t warning_counts_[kWarningKinds] = {};
  uint64_t own_tuning_left_out_ = 0;
  bool channel_used_[kMidiChannels] = {};  // pitch bend: the channels the notes took
  // Pitch bend.
  OutChannel out_[kMidiChannels];
  InChannel in_[kMidiChannels];
  ChannelAllocation channels_{ChannelAllocation::Setting::Bend};
  SharedChannelNotes shared_;
  uint64_t starts_ = 0;
};

}  // namespace kvar
