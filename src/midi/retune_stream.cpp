// The retuning of a stream in tuning messages. The tuning messages and the
// parameter numbers are the encoders' of midi_messages.h, which hand each
// message to the writer's RetuneEdits; the notes are found by id in an
// open-addressed table that allocates nothing once it has room for the
// notes that sound.
#include "midi/retune_stream.h"

#include <algorithm>

namespace kvar {

namespace {

constexpr int64_t kHighestPitch = int64_t(127) * Pitch::kUnitsPerSemitone;

}  // namespace

bool IsMidiTuningMessage(const uint8_t* d, size_t length) {
  return length >= 3 && (d[0] == 0x7E || d[0] == 0x7F) && d[2] == 0x08;
}

bool IsSynthesizerReset(const uint8_t* d, size_t n) {
  bool gm = n >= 4 && d[0] == 0x7E && d[2] == 0x09 && (d[3] == 0x01 || d[3] == 0x03);
  bool gs = n >= 7 && d[0] == 0x41 && d[2] == 0x42 && d[3] == 0x12 && d[4] == 0x40 &&
            d[5] == 0x00 && d[6] == 0x7F;
  bool xg = n >= 6 && d[0] == 0x43 && (d[1] & 0xF0) == 0x10 && d[2] == 0x4C && d[3] == 0 &&
            d[4] == 0 && d[5] == 0x7E;
  return gm || gs || xg;
}

void SplitMidiOut(ByteSpan bytes, RetuneEdits& edits) {
  // The bytes that make no message are gathered between two messages and
  // handed on in one piece.
  size_t raw = 0, raw_size = 0;
  auto flushRaw = [&]() {
    if (raw_size > 0) edits.Raw(bytes.data() + raw, raw_size);
    raw_size = 0;
  };
  auto keepRaw = [&](size_t at, size_t size) {
    if (raw_size == 0) raw = at;
    raw_size += size;
  };
  uint8_t running = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t b = bytes[i];
    if (b == 0xF0) {
      const uint8_t* end = std::find(bytes.begin() + i, bytes.end(), uint8_t(0xF7));
      if (end == bytes.end()) break;
      flushRaw();
      const size_t last = size_t(end - bytes.begin());
      edits.Message(bytes.data() + i, last + 1 - i);
      i = last + 1;
      running = 0;
      continue;
    }
    uint8_t status = b >= 0x80 && b < 0xF0 ? b : (b < 0x80 ? running : 0);
    size_t first = b >= 0x80 ? i + 1 : i;
    int n = status ? ChannelDataBytes(status) : 0;
    bool whole = status && first + n <= bytes.size();
    for (int k = 0; whole && k < n; ++k) whole = bytes[first + k] < 0x80;
    if (!whole) {
      keepRaw(i, 1);
      running = 0;
      ++i;
      continue;
    }
    flushRaw();
    running = status;
    // A message in running status is given its status byte.
    uint8_t message[3] = {status, 0, 0};
    for (int k = 0; k < n; ++k) message[1 + k] = bytes[first + size_t(k)];
    edits.Message(message, size_t(1 + n));
    i = first + n;
  }
  if (i < bytes.size()) keepRaw(i, bytes.size() - i);
  flushRaw();
}

TuningMessageStream::TuningMessageStream(RetuneEdits& edits) : edits_(edits) {
  std::fill(std::begin(rpn_msb_), std::end(rpn_msb_), uint8_t(127));
  std::fill(std::begin(rpn_lsb_), std::end(rpn_lsb_), uint8_t(127));
  std::fill(std::begin(sent_), std::end(sent_), -1);
  std::fill(std::begin(sent_track_), std::end(sent_track_), -1);
}

void TuningMessageStream::AtEvent(ByteSpan message, int track) {
  track_ = track;
  current_kind_ = 0;
  if (message.empty()) return;
  const uint8_t status = message[0];
  if (status == 0xF0) {
    if (IsMidiTuningMessage(message.data() + 1, message.size() - 1)) {
      edits_.DropCurrent();
      ++own_tuning_left_out_;
    }
    return;
  }
  if (status < 0x80 || status >= 0xF0) return;
  current_kind_ = status & 0xF0;
  current_channel_ = status & 0x0F;
  if (current_kind_ != 0xB0 || message.size() < 3) return;
  // A selection of a tuning program or bank of the stream's own would
  // undo the retuning on that channel.
  const int c = current_channel_, cc = message[1], value = message[2];
  if (cc == 101) rpn_msb_[c] = uint8_t(value);
  if (cc == 100) rpn_lsb_[c] = uint8_t(value);
  if (cc == 99 || cc == 98) rpn_msb_[c] = rpn_lsb_[c] = 127;
  bool tuningParameter = rpn_msb_[c] == 0 && (rpn_lsb_[c] == 3 || rpn_lsb_[c] == 4);
  if (tuningParameter && (cc == 6 || cc == 38 || cc == 96 || cc == 97)) {
    edits_.DropCurrent();
    ++own_tuning_left_out_;
  }
}

void TuningMessageStream::AtEnd() {
  current_kind_ = 0;
  track_ = 0;
}

bool WithinMidiKeys(Pitch& pitch, int* end) {
  if (pitch.units >= 0 && pitch.units <= kHighestPitch) return true;
  *end = pitch.units < 0 ? 0 : 127;
  pitch.units = pitch.units < 0 ? 0 : kHighestPitch;
  return false;
}

Pitch TuningMessageStream::Clamped(Pitch pitch, int key, int channel) {
  const double semitones = pitch.semitones();
  int end = 0;
  if (!WithinMidiKeys(pitch, &end)) edits_.PitchBeyondKeys(channel, key, semitones, end);
  return pitch;
}

void TuningMessageStream::SendTuning(int program, int key, Pitch pitch) {
  int32_t value = SingleNoteTuningValue(pitch);
  size_t slot = size_t(program) * 128 + size_t(key);
  // Within one track the order of events is the file's; across tracks a
  // synthesizer may take events of one tick in another order, so a value
  // sent by another track is sent again.
  if (sent_[slot] == value && sent_track_[slot] == track_) return;
  sent_[slot] = value;
  sent_track_[slot] = track_;
  SendSingleNoteTuning(edits_, program, key, value);
}

void TuningMessageStream::NoteStarted(NoteId id, int instrument, int key, Pitch pitch) {
  if (current_kind_ != 0x90) return;
  Note n;
  n.channel = uint8_t(current_channel_);
  n.key = uint8_t(key);
  n.program = uint8_t(instrument >= 0 && instrument < kMidiChannels ? instrument : 0);
  if (pitch.silent) {
    n.silent = true;
    notes_.set(id, n);
    edits_.DropCurrent();
    return;
  }
  notes_.set(id, n);
  pitch = Clamped(pitch, key, n.channel);
  if (!channel_used_[n.channel]) {
    channel_used_[n.channel] = true;
    edits_.ChannelUsed(n.channel);
  }
  SendTuning(n.program, key, pitch);
}

void TuningMessageStream::NoteRetuned(NoteId id, Pitch pitch) {
  Note* n = notes_.find(id);
  if (!n || n->silent) return;
  if (pitch.silent) {
    // The retuning left the note's key without a tone: it stops here, and
    // its own release later is left out.
    n->silent = true;
    SendChannelMessage(edits_, 0x80, n->channel, n->key, 0);
    return;
  }
  pitch = Clamped(pitch, n->key, n->channel);
  SendTuning(n->program, n->key, pitch);
}

void TuningMessageStream::NoteEnded(NoteId id) {
  const Note* n = notes_.find(id);
  if (!n) return;
  const bool isRelease = current_kind_ == 0x80 || current_kind_ == 0x90;
  if (n->silent && isRelease) edits_.DropCurrent();
  notes_.erase(id);
}

}  // namespace kvar
