// The MIDI messages Kvar sends to tune what a synthesizer plays: pitch
// bend and its range (RPN 0), the selection of a tuning program (RPN 4
// bank, RPN 3 program), the real-time single-note tuning change of the
// MIDI Tuning Standard, and the zone of MIDI Polyphonic Expression (the
// MPE configuration message, RPN 6). Each is encoded here once, for every writer: the
// MIDI file of a score's performance, the retuned MIDI file, and a live
// port. An encoder hands each message whole, as it goes over the wire
// (its status byte first; a system-exclusive message from F0 through F7),
// to a sink the caller gives, in a few bytes of its own stack: a writer's
// sink puts it into a file's track, a live one into the port's buffer, and
// nothing is allocated for a message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/performance.h"

namespace kvar {

constexpr int kMidiChannels = 16;
// Channel 10, 0-based: the General MIDI drum channel, which has no pitch
// to retune and is never given a bent note.
constexpr int kDrumChannel = 9;
// The pitch-bend range set on every channel that plays bent notes, in
// semitones each way: wide enough for a retuning that moves a held note
// far from the key it was struck on. A bend step is 12/8192 semitone.
constexpr int kBendRange = 12;
// The bend range of the member channels of an MPE zone: 2 semitones, a
// bend step of 2/8192 semitone (0.024 cent); the zone's own default of 48
// has steps of 0.59 cent.
constexpr int kMpeBendRange = 2;
// The widest bend range a writer sets (/bendrange=N): MPE allows 96.
constexpr int kMaxBendRange = 96;
// An MPE lower zone: its manager channel (channel 1, 0-based) and its
// members, channels 2 to 16.
constexpr int kMpeManagerChannel = 0;
constexpr int kMpeMembers = 15;
// The bend value of no bend.
constexpr int kBendCentre = 8192;
// The largest message an encoder hands on (a single-note tuning change).
constexpr size_t kLongestTuningMessage = 12;

// How a writer gives its notes their pitch: MIDI tuning messages on the
// notes' keys, a pitch bend for each note on a channel of its own, or an
// MPE zone (the same bends on its member channels, what applies to all on
// its manager channel).
enum class MidiTuningMethod { TuningMessages, PitchBend, Mpe };

// Takes the messages an encoder makes, one whole message a call. bytes
// live only for the call.
class MidiMessageSink {
 public:
  virtual void Message(const uint8_t* bytes, size_t size) = 0;

 protected:
  ~MidiMessageSink() = default;
};

// A sink that writes the messages into a buffer the caller gives (a live
// port's, or any block of memory), one whole message after another with
// nothing between them; a message that does not fit in what is left is
// refused whole and counted, so that the caller can send it later. Nothing
// is allocated: it may write in a real-time callback.
class MidiBufferSink final : public MidiMessageSink {
 public:
  MidiBufferSink(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  void Message(const uint8_t* bytes, size_t size) override {
    if (size > capacity_ - used_) {
      ++refused_;
      return;
    }
    for (size_t i = 0; i < size; ++i) buffer_[used_ + i] = bytes[i];
    used_ += size;
  }
  // The bytes written, and the messages refused.
  size_t Used() const { return used_; }
  size_t Refused() const { return refused_; }

 private:
  uint8_t* buffer_;
  size_t capacity_;
  size_t used_ = 0;
  size_t refused_ = 0;
};

// The data bytes that follow a channel status byte: one for a program
// change and channel pressure, two for every other.
inline int ChannelDataBytes(int status) {
  int kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// A channel message: kind (0x80 .. 0xE0) on channel (0..15), with one or
// two data bytes as the kind has (each taken to 7 bits).
void SendChannelMessage(MidiMessageSink& sink, int kind, int channel, int data1, int data2 = 0);

// The 14-bit bend value of a deviation in semitones at a bend range of
// range semitones each way (kBendRange unless told), kBendCentre for none,
// held to 0 .. 16383.
int BendValue(double semitones, int range = kBendRange);
void SendBend(MidiMessageSink& sink, int channel, int value);

// Sets the channel's bend range to range semitones (RPN 0), then selects
// no parameter (the null RPN), so that a later data entry changes nothing.
void SendBendRange(MidiMessageSink& sink, int channel, int range = kBendRange);

// The MPE configuration message (RPN 6) on a zone's manager channel: the
// zone has this many member channels (0 ends the zone), then the null
// RPN. A receiver sets the zone's bend ranges to their defaults (48
// semitones for the members, 2 for the manager) when it takes it, so a
// bend range of the sender's own follows it.
void SendMpeZone(MidiMessageSink& sink, int manager_channel, int members);

// Selects tuning program `program` of bank 0 on the channel (RPN 4, then
// RPN 3), then the null RPN.
void SendTuningProgram(MidiMessageSink& sink, int channel, int program);

// The value a single-note tuning change gives a key for pitch: the
// semitone in its upper 7 bits, 1/16384 semitones in its lower 14, rounded
// to the nearest step and held to the MIDI keys (0 .. 127 << 14).
int32_t SingleNoteTuningValue(const Pitch& pitch);

// A real-time single-note tuning change (universal sysex to every device,
// 7F): key of tuning program `program` sounds at value.
void SendSingleNoteTuning(MidiMessageSink& sink, int program, int key, int32_t value);

}  // namespace kvar
