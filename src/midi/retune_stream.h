// The retuning in tuning messages of a stream of MIDI events, one event at
// a time: the part of the retuned MIDI file's writer that a live port's
// writer shares. It hears which event plays next (AtEvent) and what the
// engine reports while it plays, and decides, as the event goes by, what
// goes out before it and whether it goes out itself; a RetuneEdits the
// caller gives carries that out: the file's writer as edits of its
// tracks, the live writer as messages into the port's buffer.
//
// The notes keep their channels and keys. Each instrument has a tuning
// program of its own (instrument i uses program i of bank 0), which the
// caller selects on every channel that plays retuned notes (RetuneEdits::
// ChannelUsed tells when a channel plays its first). Before a note starts,
// and when a retuning moves a sounding note, a real-time single-note
// tuning change sets its key in its program to the exact pitch; a key
// already at that value in that track is not sent again. A note the engine
// starts silent is left out, with its release; one that a retuning makes
// silent is ended there (a note-off), and its own release left out. A
// pitch beyond keys 0..127 is played at the nearest end, and told. The
// stream's own selections of a tuning program or bank (data entry while
// RPN 3 or 4 is selected) and its own tuning messages are left out and
// counted, as they would undo the retuning.
//
// Nothing here allocates once the notes' table has room for the notes
// that sound (ReserveNotes), so a live run may use it in its audio
// callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/note_id_map.h"
#include "engine/performance.h"
#include "midi/midi_messages.h"

namespace kvar {

// What the retuning of a stream does, carried out by its writer. Message()
// (of MidiMessageSink) adds a whole message before the event that plays,
// or after the last one once the stream has ended.
class RetuneEdits : public MidiMessageSink {
 public:
  // Bytes of a MIDIOUT action that make no whole message, added as they
  // are.
  virtual void Raw(const uint8_t* bytes, size_t size) = 0;
  // The event that plays is left out.
  virtual void DropCurrent() = 0;
  // channel (0..15) plays its first retuned note now: a writer that
  // selects the tuning programs as they are needed does it here, before
  // the note's tuning message.
  virtual void ChannelUsed(int channel) { (void)channel; }
  // A note of channel struck at key has a pitch (semitones) beyond the
  // MIDI keys; it is played at key end (0 or 127).
  virtual void PitchBeyondKeys(int channel, int key, double semitones, int end) = 0;

 protected:
  ~RetuneEdits() = default;
};

// Whether the data of a system-exclusive message (what follows F0) is a
// MIDI tuning message (universal, sub-ID 8), or a reset of the synthesizer
// (General MIDI on, or the GS or XG reset), after which the tuning
// programs must be selected again.
bool IsMidiTuningMessage(const uint8_t* data, size_t length);
bool IsSynthesizerReset(const uint8_t* data, size_t length);

// A pitch beyond the MIDI keys 0..127 at the nearest end (false, and
// *end that key), else true and unchanged.
bool WithinMidiKeys(Pitch& pitch, int* end);

// The bytes of a MIDIOUT action as messages: whole channel messages (in
// running status too) and whole system-exclusive messages each to
// edits.Message(), whatever else lies between them to edits.Raw(), in
// their order; nothing is lost.
void SplitMidiOut(ByteSpan bytes, RetuneEdits& edits);

class TuningMessageStream {
 public:
  explicit TuningMessageStream(RetuneEdits& edits);
  TuningMessageStream(const TuningMessageStream&) = delete;
  TuningMessageStream& operator=(const TuningMessageStream&) = delete;

  // Room for notes sounding at once: no allocation while no more sound.
  void ReserveNotes(size_t notes) { notes_.reserve(notes); }

  // The event message (its status byte first; a system-exclusive message
  // from F0 on) plays next, in track (a file's track; a live stream has
  // one, 0). What the engine reports until the next call belongs to it.
  void AtEvent(ByteSpan message, int track);
  // After the last event.
  void AtEnd();

  void NoteStarted(NoteId id, int instrument, int key, Pitch pitch);
  void NoteRetuned(NoteId id, Pitch pitch);
  void NoteEnded(NoteId id);

  // Whether channel has played a retuned note.
  bool ChannelUsed(int channel) const { return channel_used_[channel & 0x0F]; }
  // The selections of a tuning program or bank and the tuning messages
  // of the stream's own that were left out.
  uint64_t OwnTuningLeftOut() const { return own_tuning_left_out_; }
  // The value last sent for key (0..127) of program (0..15), -1 for none.
  int32_t SentTuning(int program, int key) const {
    return sent_[size_t(program & 0x0F) * 128 + size_t(key & 0x7F)];
  }

 private:
  struct Note {
    uint8_t channel = 0;
    uint8_t key = 0;
    uint8_t program = 0;
    bool silent = false;
  };
  Pitch Clamped(Pitch pitch, int key, int channel);
  void SendTuning(int program, int key, Pitch pitch);

  RetuneEdits& edits_;
  NoteIdMap<Note> notes_;
  int current_kind_ = 0;  // the event playing: its kind (0x80..0xE0), 0 when none
  int current_channel_ = 0;
  int track_ = 0;
  bool channel_used_[kMidiChannels] = {};
  // Per channel: the registered parameter selected (controllers 101, 100).
  uint8_t rpn_msb_[kMidiChannels], rpn_lsb_[kMidiChannels];
  uint64_t own_tuning_left_out_ = 0;
  // Per program and key: the value last sent, and the track it went in.
  int32_t sent_[kMidiChannels * 128];
  int32_t sent_track_[kMidiChannels * 128];
};

}  // namespace kvar
