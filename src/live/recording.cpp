// Each recorded message becomes one event of the MIDI module's encoder:
// a channel message with the data bytes its status needs as it is, a
// whole system-exclusive message (F0 ... F7) as a sysex event, and any
// other bytes (a real-time byte such as active sensing, a system common
// message, a message cut short) unchanged in an escape event (F7), since a
// file cannot hold them otherwise. Nothing that came or went is left out.
#include "live/recording.h"

#include "midi/midi_file.h"

namespace kvar {
namespace live {

namespace {

// Data bytes after a channel status (0x80..0xEF).
size_t ChannelDataBytes(uint8_t status) {
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

bool IsWholeChannelMessage(const std::string& m) {
  if (m.empty()) return false;
  const uint8_t status = uint8_t(m[0]);
  if (status < 0x80 || status >= 0xF0 || m.size() != 1 + ChannelDataBytes(status)) return false;
  for (size_t i = 1; i < m.size(); ++i)
    if (uint8_t(m[i]) & 0x80) return false;
  return true;
}

bool IsWholeSysex(const std::string& m) {
  return m.size() >= 2 && uint8_t(m[0]) == 0xF0 && uint8_t(m.back()) == 0xF7;
}

// Appends an event whose data are bytes, kept in store.
void AddEvent(std::vector<MidiEvent>& track, std::string& store, uint64_t tick, uint8_t status,
              uint8_t metaType, const std::string& data) {
  MidiEvent e;
  e.tick = tick;
  e.status = status;
  e.meta_type = metaType;
  e.data = uint32_t(store.size());
  e.length = uint32_t(data.size());
  store += data;
  track.push_back(e);
}

}  // namespace

void LiveRecording::Add(const LiveRecord& record) {
  if (!continuing_) messages_.push_back({record.frame, record.kind, std::string()});
  messages_.back().bytes.append(reinterpret_cast<const char*>(record.bytes), record.size);
  continuing_ = record.continued;
}

RecordingClock ClockForRate(uint32_t sampleRate) {
  RecordingClock clock;
  clock.sampleRate = sampleRate;
  // A quarter of 1,000,000 / k microseconds holds sampleRate / k frames:
  // the smallest k that makes both whole and the division fit 15 bits.
  for (uint32_t k = 1; k <= 64 && sampleRate > 0; k *= 2) {
    if (sampleRate % k == 0 && 1000000 % k == 0 && sampleRate / k <= 0x7FFF) {
      clock.ticksPerQuarter = int(sampleRate / k);
      clock.microsecondsPerQuarter = 1000000 / k;
      clock.exact = true;
      return clock;
    }
  }
  clock.ticksPerQuarter = 10000;
  clock.microsecondsPerQuarter = 500000;
  return clock;
}

uint64_t RecordingClock::Ticks(uint64_t frames) const {
  if (exact || sampleRate == 0) return frames;
  // ticks = frames / rate seconds * (ticksPerQuarter / 0.5 s), rounded.
  const unsigned __int128 scaled = (unsigned __int128)frames * (2 * uint64_t(ticksPerQuarter));
  return uint64_t((scaled + sampleRate / 2) / sampleRate);
}

bool LiveRecording::Encode(uint32_t sampleRate, uint64_t startFrame, std::string& file,
                           RecordingError* error) const {
  const RecordingClock clock = ClockForRate(sampleRate);
  std::string store;
  std::vector<std::vector<MidiEvent>> tracks(2);
  AddEvent(tracks[0], store, 0, 0xFF, 0x03, "Kvar live: in");
  const uint32_t tempo = clock.microsecondsPerQuarter;
  AddEvent(tracks[0], store, 0, 0xFF, 0x51,
           std::string{char(tempo >> 16), char((tempo >> 8) & 0xFF), char(tempo & 0xFF)});
  AddEvent(tracks[1], store, 0, 0xFF, 0x03, "Kvar live: out");
  for (const RecordedMessage& m : messages_) {
    const uint64_t tick = clock.Ticks(m.frame > startFrame ? m.frame - startFrame : 0);
    if (tick > kMidiLastTick) {
      if (error) *error = RecordingError::TooLong;
      return false;
    }
    std::vector<MidiEvent>& track = tracks[m.kind == RecordKind::Out ? 1 : 0];
    if (m.kind == RecordKind::Key) {
      AddEvent(track, store, tick, 0xFF, 0x01, "klangor key " + m.bytes);
    } else if (IsWholeChannelMessage(m.bytes)) {
      AddEvent(track, store, tick, uint8_t(m.bytes[0]), 0, m.bytes.substr(1));
    } else if (IsWholeSysex(m.bytes)) {
      AddEvent(track, store, tick, 0xF0, 0, m.bytes.substr(1));
    } else if (!m.bytes.empty()) {
      AddEvent(track, store, tick, 0xF7, 0, m.bytes);
    }
  }
  MidiFileEncoder encoder(1, clock.ticksPerQuarter, tracks.size(),
                          store.size() + 8 * (tracks[0].size() + tracks[1].size()) + 64);
  for (const std::vector<MidiEvent>& track : tracks) {
    encoder.BeginTrack();
    for (const MidiEvent& e : track) encoder.Add(e, store.data() + e.data);
    if (!encoder.EndTrack()) {
      if (error) *error = RecordingError::TooLong;
      return false;
    }
  }
  file = encoder.TakeFile();
  if (error) *error = RecordingError::None;
  return true;
}

bool LiveRecording::Write(const std::string& path, uint32_t sampleRate, uint64_t startFrame,
                          RecordingError* error, WriteFailure* failure) const {
  std::string file;
  if (!Encode(sampleRate, startFrame, file, error)) return false;
  if (!WriteFileAtomically(path, file, failure)) {
    if (error) *error = RecordingError::NotWritten;
    return false;
  }
  return true;
}

}  // namespace live
}  // namespace kvar
