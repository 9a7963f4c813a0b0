// The retuned MIDI file writer. Everything the performance adds or changes
// is kept as a list of edits per track, each tied to the input event that
// was playing when the engine reported it: events added before it, or the
// event itself replaced (a bent note moves to its own channel and key) or
// left out (a silent note). The events keep referring to the input's bytes;
// added ones to a byte store of the writer. Writing the file merges the
// edits into the tracks in one pass.
#include "midi/midi_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace kvar {

namespace {

constexpr int64_t kUnitsPerFraction = Pitch::kUnitsPerSemitone >> 14;  // 14-bit fractions
constexpr int64_t kHighestPitch = int64_t(127) * Pitch::kUnitsPerSemitone;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) std::vsnprintf(&text[0], size_t(n) + 1, format, args);
  va_end(args);
  return text;
}

// The value a controller has after a reset, for one that a channel gets
// from an input channel that never set it.
int DefaultController(int cc) {
  switch (cc) {
    case 7:
      return 100;  // volume
    case 8:
      return 64;  // balance
    case 10:
      return 64;  // pan
    case 11:
      return 127;  // expression
    default:
      return 0;
  }
}

// The controllers of parameter numbers and data entry: the player's own
// are read (for its bend range) but not copied, as the bend range of every
// channel is the writer's.
bool IsParameterController(int cc) { return cc == 6 || cc == 38 || (cc >= 96 && cc <= 101); }

// The summary of the warnings of a kind past the first ones, by kind.
constexpr const char* kMoreWarnings[] = {
    "notes beyond the MIDI keys were played at the nearest end",
    "notes were bent as far as the bend range goes",
    "notes had to share a pitch bend",
};

int DataBytes(int status) {
  int kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

}  // namespace

MidiRetuneWriter::InChannel::InChannel() {
  std::fill(std::begin(controllers), std::end(controllers), -1);
}

MidiRetuneWriter::MidiRetuneWriter(const MidiFile& input, const MidiChannelRouting& routing,
                                   MidiTuningMethod method)
    : input_(input),
      routing_(routing),
      method_(method),
      edits_(input.tracks.size()),
      tuning_sent_(kMidiChannels * 128, -1),
      tuning_track_(kMidiChannels * 128, -1) {
  if (method_ != MidiTuningMethod::TuningMessages) return;
  for (const MidiTrack& t : input_.tracks)
    for (const MidiEvent& e : t.events)
      if (IsTuningChange(e, input_.bytes)) ++own_tuning_left_out_;
}

// A MIDI tuning message of the file's own (universal sysex, sub-ID 8):
// with tuning messages written, the writer's tuning programs are the only
// ones, so the file's are left out.
bool MidiRetuneWriter::IsTuningChange(const MidiEvent& e, const std::string& bytes) {
  if (e.status != 0xF0 || e.store != 0 || e.length < 3) return false;
  const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data()) + e.data;
  return (d[0] == 0x7E || d[0] == 0x7F) && d[2] == 0x08;
}

const MidiEvent* MidiRetuneWriter::Current() const {
  if (ended_ || track_ >= input_.tracks.size()) return nullptr;
  const std::vector<MidiEvent>& events = input_.tracks[track_].events;
  return index_ < events.size() ? &events[index_] : nullptr;
}

uint64_t MidiRetuneWriter::CurrentTick() const {
  if (const MidiEvent* e = Current()) return e->tick;
  if (!ended_) return 0;
  uint64_t last = 0;
  for (const MidiTrack& t : input_.tracks)
    if (!t.events.empty()) last = std::max(last, t.events.back().tick);
  return last;
}

void MidiRetuneWriter::at_event(size_t track, size_t index) {
  track_ = track;
  index_ = index;
  const MidiEvent& e = input_.tracks[track].events[index];
  int kind = e.kind();
  if (method_ != MidiTuningMethod::PitchBend) {
    // A selection of a tuning program or bank of the file's own would undo
    // the writer's on that channel.
    if (kind != 0xB0) return;
    InChannel& in = in_[e.channel()];
    int cc = uint8_t(input_.bytes[e.data]), value = uint8_t(input_.bytes[e.data + 1]);
    if (cc == 101) in.rpn_msb = value;
    if (cc == 100) in.rpn_lsb = value;
    if (cc == 99 || cc == 98) in.rpn_msb = in.rpn_lsb = 127;
    bool tuningParameter = in.rpn_msb == 0 && (in.rpn_lsb == 3 || in.rpn_lsb == 4);
    if (tuningParameter && (cc == 6 || cc == 38 || cc == 96 || cc == 97)) {
      DropCurrent();
      ++own_tuning_left_out_;
    }
    return;
  }
  if (kind == 0x80 || (kind == 0x90 && uint8_t(input_.bytes[e.data + 1]) == 0)) {
    // A release goes where its note sounds (note_ended says where); one
    // that ends no note must not end another note on that channel.
    DropCurrent();
  } else if (kind != 0x90) {
    BendEvent(e);
  }
}

void MidiRetuneWriter::at_end() { ended_ = true; }

void MidiRetuneWriter::Insert(const std::string& bytes, uint8_t status, uint8_t meta_type) {
  MidiEvent e;
  e.tick = CurrentTick();
  e.status = status;
  e.meta_type = meta_type;
  e.store = 1;
  e.data = uint32_t(store_.size());
  e.length = uint32_t(bytes.size());
  store_ += bytes;
  size_t track = ended_ ? 0 : track_;
  size_t index = index_;
  if (ended_) {
    // After the last event: at the end of the first track, before its end.
    const std::vector<MidiEvent>& events = input_.tracks[0].events;
    index = !events.empty() && events.back().is_end_of_track() ? events.size() - 1 : events.size();
  }
  edits_[track].push_back(Edit{index, Edit::Insert, e});
}

void MidiRetuneWriter::InsertChannelMessage(int status, int data1, int data2) {
  std::string bytes(1, char(data1));
  if (data2 >= 0) bytes += char(data2);
  Insert(bytes, uint8_t(status));
}

void MidiRetuneWriter::ReplaceCurrent(int status, int data1, int data2) {
  if (!Current()) return;
  MidiEvent e = *Current();
  e.status = uint8_t(status);
  e.store = 1;
  e.data = uint32_t(store_.size());
  e.length = 2;
  store_ += char(data1);
  store_ += char(data2);
  edits_[track_].push_back(Edit{index_, Edit::Replace, e});
}

void MidiRetuneWriter::DropCurrent() {
  if (!Current()) return;
  edits_[track_].push_back(Edit{index_, Edit::Drop, MidiEvent()});
}

Pitch MidiRetuneWriter::Clamped(Pitch pitch, int key, int channel) {
  if (pitch.units >= 0 && pitch.units <= kHighestPitch) return pitch;
  int end = pitch.units < 0 ? 0 : 127;
  Warn(BeyondKeys, Format("tick %llu, channel %d, key %d: the pitch %.2f is beyond the MIDI keys "
                          "0 to 127 and is played at key %d",
                          static_cast<unsigned long long>(CurrentTick()), channel + 1, key,
                          pitch.semitones(), end));
  pitch.units = pitch.units < 0 ? 0 : kHighestPitch;
  return pitch;
}

void MidiRetuneWriter::Warn(WarningKind kind, std::string text) {
  if (++warning_counts_[kind] <= uint64_t(kWarningsShown)) warnings_.push_back(std::move(text));
}

std::vector<std::string> MidiRetuneWriter::Warnings() const {
  std::vector<std::string> all = warnings_;
  if (own_tuning_left_out_ > 0)
    all.push_back(
        Format("%llu tuning messages and tuning program selections of the file were "
               "left out: the retuning replaces them",
               static_cast<unsigned long long>(own_tuning_left_out_)));
  for (int kind = 0; kind < kWarningKinds; ++kind)
    if (warning_counts_[kind] > uint64_t(kWarningsShown))
      all.push_back(Format("%llu more %s",
                           static_cast<unsigned long long>(warning_counts_[kind] - kWarningsShown),
                           kMoreWarnings[kind]));
  return all;
}

void MidiRetuneWriter::SendTuning(int program, int key, Pitch pitch) {
  int64_t fractions = (pitch.units + kUnitsPerFraction / 2) / kUnitsPerFraction;
  int32_t value = int32_t(fractions);
  size_t slot = size_t(program) * 128 + size_t(key);
  // Within one track the order of events is the file's; across tracks a
  // synthesizer may take events of one tick in another order, so a value
  // sent by another track is sent again.
  if (tuning_sent_[slot] == value && tuning_track_[slot] == int32_t(ended_ ? 0 : track_)) return;
  tuning_sent_[slot] = value;
  tuning_track_[slot] = int32_t(ended_ ? 0 : track_);
  std::string bytes = "\x7F\x7F\x08\x02";
  bytes += char(program);
  bytes += char(1);
  bytes += char(key);
  bytes += char(value >> 14);
  bytes += char((value >> 7) & 0x7F);
  bytes += char(value & 0x7F);
  bytes += char(0xF7);
  Insert(bytes, 0xF0);
}

void MidiRetuneWriter::note_started(ScoreTime, NoteId id, int instrument, int key, Pitch pitch) {
  const MidiEvent* e = Current();
  if (!e || !e->is_channel_message() || e->kind() != 0x90) return;
  if (notes_.size() <= id) notes_.resize(size_t(id) + 1);
  Note& n = notes_[id];
  // A reader's ids are unique; one struck again while it sounds first
  // leaves the lists it is in.
  if (n.live && !n.silent && method_ == MidiTuningMethod::PitchBend) ReleaseChannel(id);
  n = Note();
  n.live = true;
  n.input_channel = e->channel();
  n.input_key = key;
  n.out_key = key;
  n.program = instrument >= 0 && instrument < kMidiChannels ? instrument : 0;
  if (pitch.silent) {
    n.silent = true;
    DropCurrent();
    return;
  }
  pitch = Clamped(pitch, key, n.input_channel);
  if (method_ == MidiTuningMethod::TuningMessages) {
    channel_used_[n.input_channel] = true;
    SendTuning(n.program, key, pitch);
    return;
  }
  StartBent(id, n.input_channel, key, pitch, uint8_t(input_.bytes[e->data + 1]));
}

void MidiRetuneWriter::note_retuned(ScoreTime, NoteId id, Pitch pitch) {
  if (id >= notes_.size() || !notes_[id].live || notes_[id].silent) return;
  Note& n = notes_[id];
  if (pitch.silent) {
    // The retuning left the note's key without a tone: it stops here, and
    // its own release later is left out.
    n.silent = true;
    if (method_ == MidiTuningMethod::TuningMessages) {
      InsertChannelMessage(0x80 | n.input_channel, n.out_key, 0);
      return;
    }
    InsertChannelMessage(0x80 | n.out_channel, n.out_key, 0);
    ReleaseChannel(id);
    return;
  }
  pitch = Clamped(pitch, n.input_key, n.input_channel);
  if (method_ == MidiTuningMethod::TuningMessages) {
    SendTuning(n.program, n.out_key, pitch);
    return;
  }
  n.deviation = pitch.semitones() - n.out_key;
  if (std::fabs(n.deviation) > kMidiFileBendRange) {
    Warn(BeyondBendRange,
         Format("tick %llu, channel %d, key %d: the pitch %.2f is more than %d "
                "semitones from the key the note sounds on; it is bent as far as "
                "the range goes",
                static_cast<unsigned long long>(CurrentTick()), n.input_channel + 1, n.input_key,
                pitch.semitones(), kMidiFileBendRange));
    n.deviation = n.deviation < 0 ? -kMidiFileBendRange : kMidiFileBendRange;
  }
  SendBend(n.out_channel, BendValue(n));
}

void MidiRetuneWriter::note_ended(ScoreTime, NoteId id) {
  if (id >= notes_.size() || !notes_[id].live) return;
  Note& n = notes_[id];
  n.live = false;
  const MidiEvent* e = Current();
  bool isRelease = e && e->is_channel_message() && (e->kind() == 0x80 || e->kind() == 0x90);
  if (n.silent) {
    if (isRelease) DropCurrent();
    return;
  }
  if (method_ != MidiTuningMethod::PitchBend) return;
  ReleaseChannel(id);
  if (isRelease)
    ReplaceCurrent(e->kind() | n.out_channel, n.out_key, uint8_t(input_.bytes[e->data + 1]));
}

void MidiRetuneWriter::midi_out(ScoreTime, int, const std::vector<uint8_t>& bytes) {
  // Whole messages become events of their own; bytes that make no message
  // are written as they are, in an escape event.
  std::string raw;
  auto flushRaw = [&]() {
    if (!raw.empty()) Insert(raw, 0xF7);
    raw.clear();
  };
  uint8_t running = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t b = bytes[i];
    if (b == 0xF0) {
      auto end = std::find(bytes.begin() + i, bytes.end(), uint8_t(0xF7));
      if (end == bytes.end()) break;
      flushRaw();
      Insert(std::string(bytes.begin() + i + 1, end + 1), 0xF0);
      i = size_t(end - bytes.begin()) + 1;
      running = 0;
      continue;
    }
    uint8_t status = b >= 0x80 && b < 0xF0 ? b : (b < 0x80 ? running : 0);
    size_t first = b >= 0x80 ? i + 1 : i;
    int n = status ? DataBytes(status) : 0;
    bool whole = status && first + n <= bytes.size();
    for (int k = 0; whole && k < n; ++k) whole = bytes[first + k] < 0x80;
    if (!whole) {
      raw += char(b);
      running = 0;
      ++i;
      continue;
    }
    flushRaw();
    running = status;
    Insert(std::string(bytes.begin() + first, bytes.begin() + first + n), status);
    i = first + n;
  }
  raw.append(bytes.begin() + i, bytes.end());
  flushRaw();
}

// Pitch bend ------------------------------------------------------------

void MidiRetuneWriter::Append(NoteList& list, Links Note::*links, NoteId id) {
  Links& l = notes_[id].*links;
  l.previous = list.last;
  l.next = kNoNote;
  if (list.last != kNoNote)
    (notes_[list.last].*links).next = id;
  else
    list.first = id;
  list.last = id;
}

void MidiRetuneWriter::Remove(NoteList& list, Links Note::*links, NoteId id) {
  Links& l = notes_[id].*links;
  if (l.previous != kNoNote)
    (notes_[l.previous].*links).next = l.next;
  else
    list.first = l.next;
  if (l.next != kNoNote)
    (notes_[l.next].*links).previous = l.previous;
  else
    list.last = l.previous;
  l = Links();
}

void MidiRetuneWriter::ReleaseChannel(NoteId id) {
  Note& n = notes_[id];
  OutChannel& out = out_[n.out_channel];
  Remove(out.notes, &Note::out_links, id);
  --out.sounding;
  Remove(in_[n.input_channel].notes, &Note::in_links, id);
}

int MidiRetuneWriter::BendValue(const Note& n) const {
  const InChannel& in = in_[n.input_channel];
  double semitones = n.deviation + (in.bend - 8192) / 8192.0 * in.bend_range;
  long value = 8192 + std::lround(semitones * 8192.0 / kMidiFileBendRange);
  return int(std::min(16383L, std::max(0L, value)));
}

void MidiRetuneWriter::SendBend(int out, int value) {
  if (out_[out].bend == value) return;
  out_[out].bend = value;
  InsertChannelMessage(0xE0 | out, value & 0x7F, value >> 7);
}

void MidiRetuneWriter::TakeChannel(int out, int input_channel) {
  OutChannel& o = out_[out];
  channel_used_[out] = true;
  if (o.owner == input_channel) return;
  const InChannel& now = in_[input_channel];
  const InChannel* before = o.owner >= 0 ? &in_[o.owner] : nullptr;
  if (now.program >= 0 || (before && before->program >= 0))
    InsertChannelMessage(0xC0 | out, now.program >= 0 ? now.program : 0);
  for (int cc = 0; cc < 120; ++cc) {
    if (IsParameterController(cc)) continue;
    int value = now.controllers[cc];
    if (value < 0 && before && before->controllers[cc] >= 0) value = DefaultController(cc);
    if (value >= 0) InsertChannelMessage(0xB0 | out, cc, value);
  }
  o.owner = input_channel;
}

int MidiRetuneWriter::ChooseChannel(int input_channel, int bend, bool& shared) {
  const std::vector<int>& pool = routing_.channels[input_channel].pool;
  int best = -1, bestScore = -1;
  for (int c : pool) {
    const OutChannel& o = out_[c];
    if (o.sounding > 0) continue;
    int score = o.owner == input_channel ? (o.bend == bend ? 3 : 2) : 1;
    if (score > bestScore || (score == bestScore && o.last_used < out_[best].last_used))
      best = c, bestScore = score;
  }
  shared = false;
  if (best >= 0) return best;
  // Every channel sounds: one of the same input channel at this bend costs
  // nothing; else the one struck longest ago, preferably of this input
  // channel (its program and controllers are this channel's already).
  for (int c : pool)
    if (out_[c].owner == input_channel && out_[c].bend == bend) return c;
  shared = true;
  for (int pass = 0; pass < 2 && best < 0; ++pass)
    for (int c : pool)
      if ((pass == 1 || out_[c].owner == input_channel) &&
          (best < 0 || out_[c].last_used < out_[best].last_used))
        best = c;
  return best;
}

void MidiRetuneWriter::StartBent(NoteId id, int channel, int key, Pitch pitch, int velocity) {
  Note& n = notes_[id];
  long nearest = std::lround(pitch.semitones());
  n.out_key = int(std::min(127L, std::max(0L, nearest)));
  n.deviation = pitch.semitones() - n.out_key;
  int bend = BendValue(n);
  bool shared = false;
  int out = ChooseChannel(channel, bend, shared);
  if (shared) {
    // Only the first warnings are shown: the notes of the channel are
    // named for those alone, as a channel may hold thousands.
    std::string text;
    if (warning_counts_[SharedBend] < uint64_t(kWarningsShown)) {
      std::string others;
      for (NoteId other = out_[out].notes.first; other != kNoNote;
           other = notes_[other].out_links.next) {
        const Note& o = notes_[other];
        others += Format("%skey %d of channel %d", others.empty() ? "" : ", ", o.input_key,
                         o.input_channel + 1);
      }
      text = Format(
          "tick %llu, channel %d, key %d: no output channel is free; the note "
          "shares the pitch bend of channel %d with %s",
          static_cast<unsigned long long>(CurrentTick()), channel + 1, key, out + 1,
          others.c_str());
    }
    Warn(SharedBend, std::move(text));
  }
  n.out_channel = out;
  TakeChannel(out, channel);
  SendBend(out, bend);
  OutChannel& o = out_[out];
  ++o.sounding;
  Append(o.notes, &Note::out_links, id);
  o.last_used = ++starts_;
  Append(in_[channel].notes, &Note::in_links, id);
  ReplaceCurrent(0x90 | out, n.out_key, velocity);
}

// A channel message of a played channel other than a note, in bend mode:
// it is the input channel's, so it goes to the channels its notes use.
void MidiRetuneWriter::BendEvent(const MidiEvent& e) {
  int c = e.channel();
  InChannel& in = in_[c];
  const uint8_t* data = reinterpret_cast<const uint8_t*>(input_.bytes.data()) + e.data;
  DropCurrent();
  switch (e.kind()) {
    case 0xE0: {
      in.bend = data[0] | (data[1] << 7);
      for (NoteId id = in.notes.first; id != kNoNote; id = notes_[id].in_links.next)
        SendBend(notes_[id].out_channel, BendValue(notes_[id]));
      return;
    }
    case 0xA0: {
      for (NoteId id = in.notes.first; id != kNoNote; id = notes_[id].in_links.next)
        if (notes_[id].input_key == data[0])
          InsertChannelMessage(0xA0 | notes_[id].out_channel, notes_[id].out_key, data[1]);
      return;
    }
    case 0xB0: {
      int cc = data[0], value = data[1];
      if (IsParameterController(cc)) {
        if (cc == 101) in.rpn_msb = value;
        if (cc == 100) in.rpn_lsb = value;
        if (cc == 99 || cc == 98) in.rpn_msb = in.rpn_lsb = 127;
        bool range = in.rpn_msb == 0 && in.rpn_lsb == 0;
        if (range && cc == 6) in.bend_range = value;
        if (range && cc == 38) in.bend_range = std::floor(in.bend_range) + value / 100.0;
        return;
      }
      in.controllers[cc] = value;
      break;
    }
    case 0xC0:
      in.program = data[0];
      break;
    default:
      break;
  }
  for (int out = 0; out < kMidiChannels; ++out)
    if (out_[out].owner == c)
      InsertChannelMessage(e.kind() | out, data[0], e.length > 1 ? data[1] : -1);
}

// Writing ---------------------------------------------------------------

// The set-up every used channel needs at the start and after a reset of
// the synthesizer: its tuning bank and program, or its bend range.
void MidiRetuneWriter::AppendSelection(std::vector<MidiEvent>& out, uint64_t tick,
                                       std::string& store) const {
  auto add = [&](int channel, int cc, int value) {
    MidiEvent e;
    e.tick = tick;
    e.status = uint8_t(0xB0 | channel);
    e.store = 2;
    e.data = uint32_t(store.size());
    e.length = 2;
    store += char(cc);
    store += char(value);
    out.push_back(e);
  };
  for (int c = 0; c < kMidiChannels; ++c) {
    if (!channel_used_[c]) continue;
    if (method_ == MidiTuningMethod::TuningMessages) {
      add(c, 101, 0), add(c, 100, 4), add(c, 6, 0);
      add(c, 101, 0), add(c, 100, 3), add(c, 6, routing_.channels[c].instrument);
    } else {
      add(c, 101, 0), add(c, 100, 0), add(c, 6, kMidiFileBendRange), add(c, 38, 0);
    }
    // No parameter stays selected, so that a data entry of the file
    // changes none of these.
    add(c, 101, 127), add(c, 100, 127);
  }
}

bool MidiRetuneWriter::IsReset(const MidiEvent& e, const std::string& bytes) {
  if (e.status != 0xF0 || e.store != 0) return false;
  const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data()) + e.data;
  uint32_t n = e.length;
  bool gm = n >= 4 && d[0] == 0x7E && d[2] == 0x09 && (d[3] == 0x01 || d[3] == 0x03);
  bool gs = n >= 7 && d[0] == 0x41 && d[2] == 0x42 && d[3] == 0x12 && d[4] == 0x40 &&
            d[5] == 0x00 && d[6] == 0x7F;
  bool xg = n >= 6 && d[0] == 0x43 && (d[1] & 0xF0) == 0x10 && d[2] == 0x4C && d[3] == 0 &&
            d[4] == 0 && d[5] == 0x7E;
  return gm || gs || xg;
}

std::string MidiRetuneWriter::Bytes() const {
  std::string setup;
  std::vector<std::vector<MidiEvent>> tracks(input_.tracks.size());
  for (size_t t = 0; t < input_.tracks.size(); ++t) {
    const std::vector<MidiEvent>& events = input_.tracks[t].events;
    const std::vector<Edit>& edits = edits_[t];
    std::vector<MidiEvent>& out = tracks[t];
    out.reserve(events.size() + edits.size() + (t == 0 ? 16 * 8 : 0));
    if (t == 0) AppendSelection(out, 0, setup);
    size_t k = 0;
    for (size_t i = 0; i <= events.size(); ++i) {
      const MidiEvent* replacement = i < events.size() ? &events[i] : nullptr;
      for (; k < edits.size() && edits[k].index == i; ++k) {
        if (edits[k].kind == Edit::Insert)
          out.push_back(edits[k].event);
        else if (edits[k].kind == Edit::Replace)
          replacement = &edits[k].event;
        else
          replacement = nullptr;
      }
      if (i == events.size()) break;
      if (method_ == MidiTuningMethod::TuningMessages && IsTuningChange(events[i], input_.bytes))
        replacement = nullptr;
      if (replacement) out.push_back(*replacement);
      if (IsReset(events[i], input_.bytes)) AppendSelection(out, events[i].tick, setup);
    }
  }
  return EncodeMidiFile(input_.format, input_.ticks_per_quarter, tracks,
                        {&input_.bytes, &store_, &setup});
}

}  // namespace kvar
