// The live retuning. Each message the encoders make is written where it
// goes, into the room LiveCycle::Reserve gives in the port buffer (or, when
// that is full, in the store for late events), at the offset of the event
// playing; the cycle keeps the order of everything sent. The score time
// the engine is told is the cycle's start frame at 120 quarters a minute;
// nothing of the live run reads it, and one time a cycle keeps the
// division out of the events' way.
#include "live/live_retuning.h"

#include <cmath>
#include <cstring>

namespace kvar {
namespace live {

namespace {

constexpr int kAllNotesOff = 123;

// The ScoreTime of a frame: a whole note of 96,000 frames (two seconds
// at 48 kHz).
ScoreTime TimeOfFrame(uint64_t frame) { return ScoreTime(int64_t(frame >> 1), 48000); }

}  // namespace

LiveMidiWriter::LiveMidiWriter(const MidiChannelRouting& routing, MidiTuningMethod method,
                               int bendRange, size_t notes)
    : routing_(routing),
      method_(method),
      stream_(*this),
      range_(bendRange > 0                     ? bendRange
             : method == MidiTuningMethod::Mpe ? kLiveMpeBendRange
                                               : kBendRange) {
  stream_.ReserveNotes(notes);
  if (Bends()) bent_.reserve(notes);
  for (int c = 0; c < kMidiChannels; ++c) {
    in_bend_[c] = kBendCentre;
    // MPE's defaults: 2 semitones on the manager channel, 48 on members.
    in_range_[c] = c == kMpeManagerChannel ? 2 : 48;
    in_rpn_msb_[c] = in_rpn_lsb_[c] = 127;
  }
  if (Mpe())
    for (int c = kMpeManagerChannel + 1; c <= kMpeManagerChannel + kMpeMembers; ++c)
      pool_.push_back(c);
}

void LiveMidiWriter::Start() {
  if (!Mpe()) return;
  offset_ = 0;
  SendMpeZone(*this, kMpeManagerChannel, kMpeMembers);
  for (int c : pool_) {
    out_[c].ranged = true;
    SendBendRange(*this, c, range_);
  }
}

double LiveMidiWriter::InputBend(int channel) const {
  return double(in_bend_[channel] - kBendCentre) / kBendCentre * in_range_[channel];
}

bool LiveMidiWriter::ForwardMpe(const uint8_t* m, size_t size) {
  const int kind = m[0] & 0xF0, c = m[0] & 0x0F;
  if (kind == 0x80 || kind == 0x90) return false;
  if (kind == 0xB0 && size == 3) {
    // The controller's parameter numbers: its bend range (RPN 0) is read,
    // its zone's configuration (RPN 6) is its own; neither goes out, as
    // the zone sent is Kvar's.
    const int cc = m[1], value = m[2];
    if (cc == 101) in_rpn_msb_[c] = uint8_t(value);
    if (cc == 100) in_rpn_lsb_[c] = uint8_t(value);
    if (cc == 99 || cc == 98) in_rpn_msb_[c] = in_rpn_lsb_[c] = 127;
    const bool parameter = cc == 6 || cc == 38 || cc == 96 || cc == 97 || (cc >= 98 && cc <= 101);
    if (parameter && in_rpn_msb_[c] == 0 && cc == 6 && in_rpn_lsb_[c] == 0) in_range_[c] = value;
    if (parameter && in_rpn_msb_[c] == 0 && cc == 38 && in_rpn_lsb_[c] == 0)
      in_range_[c] = int(in_range_[c]) + value / 100.0;
    if (parameter && in_rpn_msb_[c] == 0 && cc == 6 && in_rpn_lsb_[c] == 6)
      for (int k = 0; k < kMidiChannels; ++k) in_range_[k] = k == c ? 2 : 48;
    if (parameter && (c != kMpeManagerChannel || (in_rpn_msb_[c] == 0 && in_rpn_lsb_[c] == 6)))
      return true;
  }
  // What comes on the manager channel applies to all: it goes there.
  if (c == kMpeManagerChannel) return false;
  if (kind == 0xC0) {
    const uint8_t program[2] = {uint8_t(0xC0 | kMpeManagerChannel), m[1]};
    Message(program, 2);
    return true;
  }
  // A member's bend moves its notes; its pressure and controllers follow
  // them to their members; poly pressure the one of its key.
  if (kind == 0xE0 && size == 3) in_bend_[c] = m[1] | (m[2] << 7);
  for (int out : pool_) {
    const OutChannel& o = out_[out];
    if (!o.led) continue;
    const BentNote* n = bent_.find(o.leader);
    if (!n || n->input != c || n->silent) continue;
    if (kind == 0xE0) {
      SendBendOf(out, BendOf(*n));
    } else if (kind != 0xA0 || (size == 3 && m[1] == n->out_key)) {
      uint8_t copy[3] = {uint8_t(kind | out), size > 1 ? m[1] : uint8_t(0),
                         size > 2 ? m[2] : uint8_t(0)};
      Message(copy, size < 3 ? size : 3);
    }
  }
  return true;
}

void LiveMidiWriter::BeginEvent(uint32_t offset, ByteSpan message) {
  offset_ = offset;
  message_ = message;
  dropped_ = false;
  current_[0] = current_[1] = current_[2] = 0;
  if (message.size() <= 3 && !message.empty() && message[0] >= 0x80 && message[0] < 0xF0)
    for (size_t i = 0; i < message.size(); ++i) current_[i] = message[i];
  if (method_ == MidiTuningMethod::TuningMessages) stream_.AtEvent(message, 0);
}

void LiveMidiWriter::FinishEvent() {
  const bool channel = !message_.empty() && message_[0] >= 0x80 && message_[0] < 0xF0;
  if (Mpe() && channel && routing_.Plays(message_[0] & 0x0F) &&
      ForwardMpe(message_.data(), message_.size()))
    dropped_ = true;
  if (!dropped_ && !message_.empty()) Message(message_.data(), message_.size());
  message_ = ByteSpan();
}

void LiveMidiWriter::Message(const uint8_t* bytes, size_t size) {
  if (!cycle_ || size == 0) return;
  SendResult result;
  if (uint8_t* room = cycle_->Reserve(offset_, size, &result)) std::memcpy(room, bytes, size);
}

void LiveMidiWriter::Post(LiveNoticeKind kind, int instrument, int64_t value, const char* text) {
  if (!cycle_) return;
  LiveNotice notice;
  notice.kind = uint32_t(kind);
  notice.instrument = instrument;
  notice.value = value;
  notice.text = text;
  cycle_->Post(notice);
}

bool LiveMidiWriter::Used(int channel) const {
  return method_ == MidiTuningMethod::TuningMessages ? stream_.ChannelUsed(channel)
                                                     : out_[channel & 0x0F].ranged;
}

void LiveMidiWriter::ChannelUsed(int channel) {
  SendTuningProgram(*this, channel, routing_.channels[channel].instrument);
}

void LiveMidiWriter::PitchBeyondKeys(int channel, int key, double, int) {
  Post(LiveNoticeKind::BeyondKeys, channel, key);
}

void LiveMidiWriter::End() {
  if (!cycle_) return;
  offset_ = cycle_->Frames() > 0 ? cycle_->Frames() - 1 : 0;
  for (int c = 0; c < kMidiChannels; ++c)
    if (Used(c) || (Mpe() && c == kMpeManagerChannel))
      SendChannelMessage(*this, 0xB0, c, kAllNotesOff, 0);
  if (method_ == MidiTuningMethod::TuningMessages) {
    // Every key retuned back to its equal-tempered pitch.
    for (int program = 0; program < kMidiChannels; ++program)
      for (int key = 0; key < 128; ++key) {
        const int32_t sent = stream_.SentTuning(program, key);
        if (sent >= 0 && sent != key << 14) SendSingleNoteTuning(*this, program, key, key << 14);
      }
    return;
  }
  for (int c = 0; c < kMidiChannels; ++c)
    if (out_[c].ranged) SendBend(*this, c, kBendCentre);
}

// Tuning messages go to the stream; bends are encoded here.

int LiveMidiWriter::BendOf(const BentNote& n) const {
  double deviation = n.deviation + (Mpe() ? InputBend(n.input) : 0);
  if (deviation > range_) deviation = range_;
  if (deviation < -range_) deviation = -range_;
  return BendValue(deviation, range_);
}

void LiveMidiWriter::SendBendOf(int channel, int bend) {
  if (channels_.SettingOf(channel) == bend && out_[channel].ranged) return;
  if (!out_[channel].ranged) {
    out_[channel].ranged = true;
    SendBendRange(*this, channel, range_);
  }
  channels_.SetSetting(channel, bend);
  SendBend(*this, channel, bend);
}

void LiveMidiWriter::note_started(ScoreTime, NoteId id, int instrument, int key, Pitch pitch) {
  if (method_ == MidiTuningMethod::TuningMessages) {
    stream_.NoteStarted(id, instrument, key, pitch);
    return;
  }
  if ((current_[0] & 0xF0) != 0x90) return;
  const int input = current_[0] & 0x0F;
  BentNote n;
  // The note-on goes out as this encoder writes it.
  dropped_ = true;
  if (pitch.silent) {
    n.silent = true;
    bent_.set(id, n);
    return;
  }
  int end = 0;
  const double semitones = pitch.semitones();
  if (!WithinMidiKeys(pitch, &end)) PitchBeyondKeys(input, key, semitones, end);
  const long nearest = std::lround(pitch.semitones());
  n.out_key = uint8_t(nearest < 0 ? 0 : nearest > 127 ? 127 : nearest);
  n.input = uint8_t(input);
  n.deviation = pitch.semitones() - n.out_key;
  const int bend = BendOf(n);
  // A zone's members carry nothing of an input channel.
  const ChannelAllocation::Choice choice = channels_.Choose(
      Mpe() ? pool_ : routing_.channels[input].pool, n.out_key, bend, 0, Mpe() ? -1 : input);
  n.out_channel = uint8_t(choice.channel);
  OutChannel& out = out_[n.out_channel];
  if (choice.shared) {
    // The channel keeps its bend, and its notes their pitch.
    Post(LiveNoticeKind::SharedChannel, input, choice.channel);
    if (!out.ranged) SendBendOf(n.out_channel, channels_.SettingOf(n.out_channel));
  } else {
    SendBendOf(n.out_channel, bend);
    out.leader = id;
    out.led = true;
  }
  channels_.Start(n.out_channel, n.out_key, input);
  bent_.set(id, n);
  SendChannelMessage(*this, 0x90, n.out_channel, n.out_key, current_[2]);
}

void LiveMidiWriter::Release(NoteId id, const BentNote& n, bool isRelease, int kind) {
  OutChannel& out = out_[n.out_channel];
  if (out.led && out.leader == id) out.led = false;
  // A note that shares its key on its channel leaves the note-off to the
  // last of them.
  const bool due = channels_.End(n.out_channel, n.out_key);
  if (due)
    SendChannelMessage(*this, isRelease ? kind : 0x80, n.out_channel, n.out_key,
                       isRelease ? current_[2] : 0);
}

void LiveMidiWriter::note_retuned(ScoreTime, NoteId id, Pitch pitch) {
  if (method_ == MidiTuningMethod::TuningMessages) {
    stream_.NoteRetuned(id, pitch);
    return;
  }
  BentNote* n = bent_.find(id);
  if (!n || n->silent) return;
  if (pitch.silent) {
    n->silent = true;
    Release(id, *n, false, 0x80);
    return;
  }
  // The channel's bend is its leader's; the notes that share it keep it.
  int end = 0;
  const double semitones = pitch.semitones();
  if (!WithinMidiKeys(pitch, &end)) PitchBeyondKeys(n->input, n->out_key, semitones, end);
  n->deviation = pitch.semitones() - n->out_key;
  const OutChannel& out = out_[n->out_channel];
  if (out.led && out.leader == id) SendBendOf(n->out_channel, BendOf(*n));
}

void LiveMidiWriter::note_ended(ScoreTime, NoteId id) {
  if (method_ == MidiTuningMethod::TuningMessages) {
    stream_.NoteEnded(id);
    return;
  }
  const BentNote* n = bent_.find(id);
  if (!n) return;
  const int kind = current_[0] & 0xF0;
  const bool isRelease = kind == 0x80 || kind == 0x90;
  if (isRelease) dropped_ = true;
  if (!n->silent) Release(id, *n, isRelease, kind);
  bent_.erase(id);
}

void LiveMidiWriter::action_executed(ScoreTime, int instrument, std::string_view name) {
  // The names are the compiled tables' own, which end with a zero byte
  // and outlive the run.
  Post(LiveNoticeKind::Action, instrument, 0, name.empty() ? nullptr : name.data());
}

void LiveMidiWriter::tone_system_changed(ScoreTime, int instrument, const ToneSystem& tones) {
  if (instrument != 0) return;
  const int64_t deviation = int64_t(tones.tone[0]) - int64_t(tones.anchor) * kUnitsPerSemitone;
  Post(LiveNoticeKind::Anchor, tones.anchor, tones.tone[0] == 0 ? INT64_MIN : deviation);
}

void LiveMidiWriter::midi_out(ScoreTime, int, ByteSpan bytes) { SplitMidiOut(bytes, *this); }

LiveRetuning::LiveRetuning(Performance& performance, LiveMidiWriter& writer,
                           const MidiChannelRouting& routing, std::string_view initKeys,
                           size_t notes)
    : performance_(performance),
      writer_(writer),
      player_(routing, performance),
      initKeys_(initKeys) {
  player_.LimitNotes(notes);
}

void LiveRetuning::Process(LiveCycle& cycle) {
  BeginCycle(cycle);
  for (size_t i = 0, n = cycle.EventCount(); i < n; ++i) PlayEvent(cycle.Event(i));
  EndCycle(cycle);
}

void LiveRetuning::BeginCycle(LiveCycle& cycle) {
  writer_.BeginCycle(cycle);
  time_ = TimeOfFrame(cycle.StartFrame());
  if (!started_) {
    started_ = true;
    writer_.Start();
    if (!initKeys_.empty()) {
      writer_.BeginEvent(0, ByteSpan());
      performance_.type_keys(time_, 0, initKeys_);
      writer_.FinishEvent();
    }
  }
  for (size_t i = 0, n = cycle.KeyCount(); i < n; ++i) {
    const char key = char(cycle.Key(i));
    writer_.BeginEvent(0, ByteSpan());
    player_.TypeKeys(time_, std::string_view(&key, 1));
    writer_.FinishEvent();
  }
}

void LiveRetuning::PlayEvent(const MidiMessageView& event) {
  const ByteSpan message(event.bytes, event.size);
  writer_.BeginEvent(event.offset, message);
  player_.Play(time_, message);
  writer_.FinishEvent();
}

void LiveRetuning::EndCycle(LiveCycle& cycle) {
  if (player_.NotesRefused() != refused_) {
    refused_ = player_.NotesRefused();
    LiveNotice notice;
    notice.kind = uint32_t(LiveNoticeKind::NoteRefused);
    notice.value = int64_t(refused_);
    cycle.Post(notice);
  }
  const int logic = performance_.engine().instrument(0).active_logic;
  if (logic != logic_) {
    logic_ = logic;
    LiveNotice notice;
    notice.kind = uint32_t(LiveNoticeKind::Logic);
    notice.value = logic;
    cycle.Post(notice);
  }
  if (cycle.Ending()) writer_.End();
}

}  // namespace live
}  // namespace kvar
