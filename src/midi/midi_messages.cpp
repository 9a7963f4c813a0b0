// The encoders of the tuning messages. Each message is put together in a
// small array on the stack and handed to the sink whole; a parameter
// change (RPN) is its controllers 101 and 100, the data entry 6 (and 38),
// each a message of its own, as synthesizers read them.
#include "midi/midi_messages.h"

#include <algorithm>
#include <cmath>

namespace kvar {

namespace {

// The controllers of a registered parameter number and its data entry.
constexpr int kRpnMsb = 101;
constexpr int kRpnLsb = 100;
constexpr int kDataEntry = 6;
constexpr int kDataEntryLsb = 38;

void SendController(MidiMessageSink& sink, int channel, int controller, int value) {
  SendChannelMessage(sink, 0xB0, channel, controller, value);
}

void SelectParameter(MidiMessageSink& sink, int channel, int number) {
  SendController(sink, channel, kRpnMsb, 0);
  SendController(sink, channel, kRpnLsb, number);
}

void SelectNoParameter(MidiMessageSink& sink, int channel) {
  SendController(sink, channel, kRpnMsb, 127);
  SendController(sink, channel, kRpnLsb, 127);
}

}  // namespace

void SendChannelMessage(MidiMessageSink& sink, int kind, int channel, int data1, int data2) {
  const uint8_t bytes[3] = {uint8_t((kind & 0xF0) | (channel & 0x0F)), uint8_t(data1 & 0x7F),
                            uint8_t(data2 & 0x7F)};
  sink.Message(bytes, size_t(1 + ChannelDataBytes(kind)));
}

int BendValue(double semitones, int range) {
  long value = kBendCentre + std::lround(semitones * 8192 / range);
  return static_cast<int>(std::min(16383L, std::max(0L, value)));
}

void SendBend(MidiMessageSink& sink, int channel, int value) {
  SendChannelMessage(sink, 0xE0, channel, value & 0x7F, value >> 7);
}

void SendBendRange(MidiMessageSink& sink, int channel, int range) {
  SelectParameter(sink, channel, 0);
  SendController(sink, channel, kDataEntry, range);
  SendController(sink, channel, kDataEntryLsb, 0);
  SelectNoParameter(sink, channel);
}

void SendMpeZone(MidiMessageSink& sink, int manager_channel, int members) {
  SelectParameter(sink, manager_channel, 6);
  SendController(sink, manager_channel, kDataEntry, members);
  SelectNoParameter(sink, manager_channel);
}

void SendTuningProgram(MidiMessageSink& sink, int channel, int program) {
  SelectParameter(sink, channel, 4);  // the tuning bank
  SendController(sink, channel, kDataEntry, 0);
  SelectParameter(sink, channel, 3);  // the tuning program
  SendController(sink, channel, kDataEntry, program);
  SelectNoParameter(sink, channel);
}

int32_t SingleNoteTuningValue(const Pitch& pitch) {
  // 2^24 units a semitone, 2^14 steps.
  int64_t steps = (pitch.units + 512) >> 10;
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(steps, 0), int64_t(127) << 14));
}

void SendSingleNoteTuning(MidiMessageSink& sink, int program, int key, int32_t value) {
  // Universal real-time, every device, MIDI tuning standard, single-note
  // tuning change of one key.
  const uint8_t bytes[kLongestTuningMessage] = {0xF0,
                                                0x7F,
                                                0x7F,
                                                0x08,
                                                0x02,
                                                uint8_t(program & 0x7F),
                                                0x01,
                                                uint8_t(key & 0x7F),
                                                uint8_t((value >> 14) & 0x7F),
                                                uint8_t((value >> 7) & 0x7F),
                                                uint8_t(value & 0x7F),
                                                0xF7};
  sink.Message(bytes, sizeof bytes);
}

}  // namespace kvar
