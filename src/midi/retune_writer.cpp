// The retuned MIDI file writer. Everything the performance adds or changes
// is kept as a list of edits per track, each tied to the input event that
// was playing when the engine reported it: events added before it, or the
// event itself replaced (a bent note moves to its own channel and key) or
// left out (a silent note). The events keep referring to the input's bytes;
// added ones to a byte store of the writer. Writing the file merges the
// edits into the tracks and encodes them in one pass. The tuning messages,
// bends and parameter numbers are the encoders' of midi_messages.h, which
// hand their messages to an InsertSink; in tuning messages, what each
// event gets is the TuningMessageStream's, whose changes StreamEdits makes
// edits.
//
// With pitch bend, every sounding note is in two lists threaded through
// the notes: its input channel's and its output channel's; and each key
// of an input channel knows the output channels and keys its notes sound
// on. A release leaves them at once, and the player's own events reach
// what they touch without walking the notes: pressure on a key each place
// of that key's notes, a bend each output channel whose leader (the note
// whose deviation the channel's bend carries) is of the channel. Either
// costs the channels, not the notes, however many sound.
#include "midi/retune_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace kvar {

namespace {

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
};

}  // namespace

MidiEvent MidiRetuneWriter::Edit::Event() const {
  MidiEvent e;
  e.tick = tick;
  e.data = data;
  e.length = length;
  e.status = status;
  e.meta_type = meta_type;
  e.store = 1;
  return e;
}

MidiRetuneWriter::InChannel::InChannel() {
  std::fill(std::begin(controllers), std::end(controllers), -1);
}

MidiRetuneWriter::MidiRetuneWriter(const MidiFile& input, const MidiChannelRouting& routing,
                                   MidiTuningMethod method, int bend_range)
    : input_(input),
      routing_(routing),
      method_(method),
      bend_range_(bend_range),
      stream_edits_(*this),
      stream_(stream_edits_),
      edits_(input.tracks.size()) {
  if (method_ == MidiTuningMethod::Mpe)
    for (int c = kMpeManagerChannel + 1; c <= kMpeManagerChannel + kMpeMembers; ++c)
      members_.push_back(c);
  // The notes, the edits and the bytes added are about proportional to
  // the notes of the file: reserved ahead, so that they are not copied as
  // they grow (only the memory written is ever touched).
  size_t notes = 0;
  for (size_t t = 0; t < input_.tracks.size(); ++t) {
    size_t strikes = 0;
    for (const MidiEvent& e : input_.tracks[t].events) {
      if (e.IsChannelMessage() && e.Kind() == 0x90 && routing_.Plays(e.Channel()) &&
          uint8_t(input_.bytes[e.data + 1]) != 0)
        ++strikes;
      if (method_ == MidiTuningMethod::TuningMessages && IsTuningChange(e, input_.bytes))
        ++own_tuning_left_out_;
    }
    // A note takes a tuning message or two; with pitch bend its note-on
    // is replaced, its release left out and replaced (by the player and
    // by the note's end), and a bend or two added.
    edits_[t].reserve((Bends() ? 5 : 2) * strikes + 16);
    notes += strikes;
  }
  // In tuning messages the stream keeps the notes that sound.
  if (Bends()) {
    notes_.reserve(notes);
    bent_.reserve(notes);
  }
  store_.reserve(12 * notes + 64);
}

// A MIDI tuning message of the file's own (universal sysex, sub-ID 8):
// with tuning messages written, the writer's tuning programs are the only
// ones, so the file's are left out.
bool MidiRetuneWriter::IsTuningChange(const MidiEvent& e, const std::string& bytes) {
  if (e.status != 0xF0 || e.store != 0) return false;
  return IsMidiTuningMessage(reinterpret_cast<const uint8_t*>(bytes.data()) + e.data, e.length);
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

void MidiRetuneWriter::AtEvent(size_t track, size_t index) {
  track_ = track;
  index_ = index;
  const MidiEvent& e = input_.tracks[track].events[index];
  if (!Bends()) {
    uint8_t message[3] = {e.status, 0, 0};
    const size_t length = e.IsChannelMessage() ? std::min<size_t>(e.length, 2) : 0;
    for (size_t b = 0; b < length; ++b) message[1 + b] = uint8_t(input_.bytes[e.data + b]);
    stream_.AtEvent(ByteSpan(message, 1 + length), int(track));
    return;
  }
  // A text event that types keys plays, but is no channel's.
  if (!e.IsChannelMessage()) return;
  int kind = e.Kind();
  if (kind == 0x80 || (kind == 0x90 && uint8_t(input_.bytes[e.data + 1]) == 0)) {
    // A release goes where its note sounds (note_ended says where); one
    // that ends no note must not end another note on that channel.
    DropCurrent();
  } else if (kind != 0x90) {
    BendEvent(e);
  }
}

void MidiRetuneWriter::AtEnd() {
  ended_ = true;
  stream_.AtEnd();
}

void MidiRetuneWriter::Insert(const char* bytes, size_t size, uint8_t status, uint8_t meta_type) {
  MidiEvent e;
  e.tick = CurrentTick();
  e.status = status;
  e.meta_type = meta_type;
  e.store = 1;
  e.data = uint32_t(store_.size());
  e.length = uint32_t(size);
  store_.append(bytes, size);
  size_t track = ended_ ? 0 : track_;
  size_t index = index_;
  if (ended_) {
    // After the last event: at the end of the first track, before its end.
    const std::vector<MidiEvent>& events = input_.tracks[0].events;
    index = !events.empty() && events.back().IsEndOfTrack() ? events.size() - 1 : events.size();
  }
  edits_[track].push_back(
      Edit{e.tick, e.data, e.length, uint32_t(index), e.status, e.meta_type, Edit::Insert});
}

void MidiRetuneWriter::InsertSink::Message(const uint8_t* bytes, size_t size) {
  // An event holds the bytes after its status byte.
  writer_.Insert(reinterpret_cast<const char*>(bytes) + 1, size - 1, bytes[0]);
}

void MidiRetuneWriter::StreamEdits::Message(const uint8_t* bytes, size_t size) {
  writer_.Insert(reinterpret_cast<const char*>(bytes) + 1, size - 1, bytes[0]);
}

void MidiRetuneWriter::StreamEdits::Raw(const uint8_t* bytes, size_t size) {
  // Bytes that make no message are written as they are, in an escape event.
  writer_.Insert(reinterpret_cast<const char*>(bytes), size, 0xF7);
}

void MidiRetuneWriter::StreamEdits::PitchBeyondKeys(int channel, int key, double semitones,
                                                    int end) {
  writer_.Warn(BeyondKeys,
               Format("tick %llu, channel %d, key %d: the pitch %.2f is beyond the MIDI keys "
                      "0 to 127 and is played at key %d",
                      static_cast<unsigned long long>(writer_.CurrentTick()), channel + 1, key,
                      semitones, end));
}

void MidiRetuneWriter::InsertChannelMessage(int status, int data1, int data2) {
  const char bytes[2] = {char(data1), char(data2)};
  Insert(bytes, data2 >= 0 ? 2 : 1, uint8_t(status));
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
  edits_[track_].push_back(
      Edit{e.tick, e.data, e.length, uint32_t(index_), e.status, e.meta_type, Edit::Replace});
}

void MidiRetuneWriter::DropCurrent() {
  if (!Current()) return;
  edits_[track_].push_back(Edit{0, 0, 0, uint32_t(index_), 0, 0, Edit::Drop});
}

Pitch MidiRetuneWriter::Clamped(Pitch pitch, int key, int channel) {
  const double semitones = pitch.semitones();
  int end = 0;
  if (!WithinMidiKeys(pitch, &end)) stream_edits_.PitchBeyondKeys(channel, key, semitones, end);
  return pitch;
}

void MidiRetuneWriter::Warn(WarningKind kind, std::string text) {
  if (++warning_counts_[kind] <= uint64_t(kWarningsShown)) warnings_.push_back(std::move(text));
}

std::vector<std::string> MidiRetuneWriter::Warnings() const {
  std::vector<std::string> all = warnings_;
  const uint64_t own = own_tuning_left_out_ + stream_.OwnTuningLeftOut();
  if (own > 0)
    all.push_back(
        Format("%llu tuning messages and tuning program selections of the file were "
               "left out: the retuning replaces them",
               static_cast<unsigned long long>(own)));
  for (int kind = 0; kind < kWarningKinds; ++kind)
    if (warning_counts_[kind] > uint64_t(kWarningsShown))
      all.push_back(Format("%llu more %s",
                           static_cast<unsigned long long>(warning_counts_[kind] - kWarningsShown),
                           kMoreWarnings[kind]));
  return all;
}

void MidiRetuneWriter::note_started(ScoreTime time, NoteId id, int instrument, int key,
                                    Pitch pitch) {
  if (method_ == MidiTuningMethod::TuningMessages) {
    stream_.NoteStarted(id, instrument, key, pitch);
    return;
  }
  const MidiEvent* e = Current();
  if (!e || !e->IsChannelMessage() || e->Kind() != 0x90) return;
  if (notes_.size() <= id) {
    notes_.resize(size_t(id) + 1);
    if (Bends()) bent_.resize(notes_.size());
  }
  Note& n = notes_[id];
  // A reader's ids are unique; one struck again while it sounds first
  // leaves the lists it is in.
  if (n.live && !n.silent) ReleaseChannel(id);
  n = Note();
  n.live = true;
  n.input_channel = uint8_t(e->Channel());
  n.input_key = uint8_t(key);
  n.out_key = uint8_t(key);
  n.program = uint8_t(instrument >= 0 && instrument < kMidiChannels ? instrument : 0);
  if (pitch.silent) {
    n.silent = true;
    DropCurrent();
    return;
  }
  pitch = Clamped(pitch, key, n.input_channel);
  StartBent(time, id, n.input_channel, pitch, uint8_t(input_.bytes[e->data + 1]));
}

void MidiRetuneWriter::note_retuned(ScoreTime, NoteId id, Pitch pitch) {
  if (method_ == MidiTuningMethod::TuningMessages) {
    stream_.NoteRetuned(id, pitch);
    return;
  }
  if (id >= notes_.size() || !notes_[id].live || notes_[id].silent) return;
  Note& n = notes_[id];
  if (pitch.silent) {
    // The retuning left the note's key without a tone: it stops here, and
    // its own release later is left out.
    n.silent = true;
    if (ReleaseChannel(id)) InsertChannelMessage(0x80 | n.out_channel, n.out_key, 0);
    return;
  }
  pitch = Clamped(pitch, n.input_key, n.input_channel);
  double& deviation = bent_[id].deviation;
  deviation = pitch.semitones() - n.out_key;
  if (std::fabs(deviation) > bend_range_) {
    Warn(BeyondBendRange, Format("tick %llu, channel %d, key %d: the pitch %.2f is more than %d "
                                 "semitones from the key the note sounds on; it is bent as far as "
                                 "the range goes",
                                 static_cast<unsigned long long>(CurrentTick()),
                                 n.input_channel + 1, n.input_key, pitch.semitones(), bend_range_));
    deviation = deviation < 0 ? -bend_range_ : bend_range_;
  }
  // The channel's bend is its leader's; the notes that share it keep it.
  if (out_[n.out_channel].leader == id) SendBend(n.out_channel, BendValue(id));
}

void MidiRetuneWriter::note_ended(ScoreTime, NoteId id) {
  if (method_ == MidiTuningMethod::TuningMessages) {
    stream_.NoteEnded(id);
    return;
  }
  if (id >= notes_.size() || !notes_[id].live) return;
  Note& n = notes_[id];
  n.live = false;
  const MidiEvent* e = Current();
  bool isRelease = e && e->IsChannelMessage() && (e->Kind() == 0x80 || e->Kind() == 0x90);
  if (n.silent) {
    if (isRelease) DropCurrent();
    return;
  }
  // A note that shares its key on its channel with another leaves the
  // note-off to the last of them.
  const bool due = ReleaseChannel(id);
  if (isRelease && due)
    ReplaceCurrent(e->Kind() | n.out_channel, n.out_key, uint8_t(input_.bytes[e->data + 1]));
  else if (isRelease)
    DropCurrent();
}

void MidiRetuneWriter::midi_out(ScoreTime, int, ByteSpan bytes) {
  // Whole messages become events of their own; bytes that make no message
  // are written as they are, in an escape event.
  SplitMidiOut(bytes, stream_edits_);
}

// Pitch bend ------------------------------------------------------------

void MidiRetuneWriter::Append(NoteList& list, Links BentNote::*links, NoteId id) {
  Links& l = bent_[id].*links;
  l.previous = list.last;
  l.next = kNoNote;
  if (list.last != kNoNote)
    (bent_[list.last].*links).next = id;
  else
    list.first = id;
  list.last = id;
}

void MidiRetuneWriter::Remove(NoteList& list, Links BentNote::*links, NoteId id) {
  Links& l = bent_[id].*links;
  if (l.previous != kNoNote)
    (bent_[l.previous].*links).next = l.next;
  else
    list.first = l.next;
  if (l.next != kNoNote)
    (bent_[l.next].*links).previous = l.previous;
  else
    list.last = l.previous;
  l = Links();
}

bool MidiRetuneWriter::ReleaseChannel(NoteId id) {
  const Note& n = notes_[id];
  OutChannel& out = out_[n.out_channel];
  InChannel& in = in_[n.input_channel];
  Remove(out.notes, &BentNote::out_links, id);
  if (out.leader == id) out.leader = kNoNote;
  const bool due = channels_.End(n.out_channel, n.out_key);
  Remove(in.notes, &BentNote::in_links, id);
  std::vector<KeyPlace>& places = in.places_of_key[n.input_key];
  for (size_t i = 0; i < places.size(); ++i) {
    if (places[i].out_channel != n.out_channel || places[i].out_key != n.out_key) continue;
    if (--places[i].notes == 0) places.erase(places.begin() + long(i));
    break;
  }
  return due;
}

int MidiRetuneWriter::BendValue(NoteId id) const {
  const InChannel& in = in_[notes_[id].input_channel];
  return kvar::BendValue(
      bent_[id].deviation + (in.bend - kBendCentre) / double(kBendCentre) * in.bend_range,
      bend_range_);
}

void MidiRetuneWriter::SendBend(int out, int value) {
  if (channels_.SettingOf(out) == value) return;
  channels_.SetSetting(out, value);
  InsertSink sink(*this);
  kvar::SendBend(sink, out, value);
}

const std::vector<int>& MidiRetuneWriter::PoolOf(int input_channel) const {
  return method_ == MidiTuningMethod::Mpe ? members_ : routing_.channels[input_channel].pool;
}

void MidiRetuneWriter::TakeChannel(int out, int input_channel) {
  channel_used_[out] = true;
  // A zone's members have no programs or controllers of their own.
  if (method_ == MidiTuningMethod::Mpe) return;
  const int owner = channels_.OwnerOf(out);
  if (owner == input_channel) return;
  const InChannel& now = in_[input_channel];
  const InChannel* before = owner >= 0 ? &in_[owner] : nullptr;
  if (now.program >= 0 || (before && before->program >= 0))
    InsertChannelMessage(0xC0 | out, now.program >= 0 ? now.program : 0);
  for (int cc = 0; cc < 120; ++cc) {
    if (IsParameterController(cc)) continue;
    int value = now.controllers[cc];
    if (value < 0 && before && before->controllers[cc] >= 0) value = DefaultController(cc);
    if (value >= 0) InsertChannelMessage(0xB0 | out, cc, value);
  }
  channels_.SetOwner(out, input_channel);
}

void MidiRetuneWriter::StartBent(ScoreTime time, NoteId id, int channel, Pitch pitch,
                                 int velocity) {
  Note& n = notes_[id];
  BentNote& b = bent_[id];
  b = BentNote();
  long nearest = std::lround(pitch.semitones());
  n.out_key = uint8_t(std::min(127L, std::max(0L, nearest)));
  b.deviation = pitch.semitones() - n.out_key;
  int bend = BendValue(id);
  // A zone's members carry nothing of an input channel: the one released
  // longest ago is taken first.
  const int owner = method_ == MidiTuningMethod::Mpe ? -1 : channel;
  ChannelAllocation::Choice choice = channels_.Choose(PoolOf(channel), n.out_key, bend, 0, owner);
  const int out = choice.channel;
  n.out_channel = uint8_t(out);
  TakeChannel(out, channel);
  if (choice.shared)
    // The channel keeps its bend, and its notes their pitch.
    shared_.Add(time, CurrentTick(), double(choice.distance) * bend_range_ * 100 / kBendCentre);
  else
    SendBend(out, bend);
  channels_.Start(out, n.out_key, owner);
  OutChannel& o = out_[out];
  Append(o.notes, &BentNote::out_links, id);
  if (!choice.shared) o.leader = id;
  b.started = ++starts_;
  Append(in_[channel].notes, &BentNote::in_links, id);
  std::vector<KeyPlace>& places = in_[channel].places_of_key[n.input_key];
  auto place = std::find_if(places.begin(), places.end(), [&](const KeyPlace& p) {
    return p.out_channel == n.out_channel && p.out_key == n.out_key;
  });
  if (place != places.end())
    ++place->notes;
  else
    places.push_back(KeyPlace{n.out_channel, n.out_key, 1});
  ReplaceCurrent(0x90 | out, n.out_key, velocity);
}

// A channel message of a played channel other than a note, in bend mode:
// it is the input channel's, so it goes to the channels its notes use.
void MidiRetuneWriter::BendEvent(const MidiEvent& e) {
  int c = e.Channel();
  InChannel& in = in_[c];
  const uint8_t* data = reinterpret_cast<const uint8_t*>(input_.bytes.data()) + e.data;
  DropCurrent();
  switch (e.Kind()) {
    case 0xE0: {
      // An output channel carries one bend: that of its leader, whose bend
      // the notes that share it took. The channels led by a note of this
      // channel are bent in the order those notes started, so that a bend
      // costs the channels, not the notes, that sound.
      in.bend = data[0] | (data[1] << 7);
      NoteId leading[kMidiChannels];
      int count = 0;
      for (const OutChannel& o : out_)
        if (o.leader != kNoNote && notes_[o.leader].input_channel == c) leading[count++] = o.leader;
      std::sort(leading, leading + count,
                [&](NoteId a, NoteId b) { return bent_[a].started < bent_[b].started; });
      for (int i = 0; i < count; ++i)
        SendBend(notes_[leading[i]].out_channel, BendValue(leading[i]));
      return;
    }
    case 0xA0: {
      // Once to each channel and key the key's notes sound on, however
      // many notes of the key share one.
      for (const KeyPlace& p : in.places_of_key[data[0]])
        InsertChannelMessage(0xA0 | p.out_channel, p.out_key, data[1]);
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
  if (method_ == MidiTuningMethod::Mpe) {
    // What applies to all notes goes to the zone's manager, once.
    channel_used_[kMpeManagerChannel] = true;
    InsertChannelMessage(e.Kind() | kMpeManagerChannel, data[0], e.length > 1 ? data[1] : -1);
    return;
  }
  for (int out = 0; out < kMidiChannels; ++out)
    if (channels_.OwnerOf(out) == c)
      InsertChannelMessage(e.Kind() | out, data[0], e.length > 1 ? data[1] : -1);
}

// Writing ---------------------------------------------------------------

bool MidiRetuneWriter::IsReset(const MidiEvent& e, const std::string& bytes) {
  if (e.status != 0xF0 || e.store != 0) return false;
  return IsSynthesizerReset(reinterpret_cast<const uint8_t*>(bytes.data()) + e.data, e.length);
}

namespace {

// The encoders' messages as events of the file being encoded, at a tick.
class EncoderSink : public MidiMessageSink {
 public:
  EncoderSink(MidiFileEncoder& encoder, uint64_t tick) : encoder_(encoder), tick_(tick) {}
  void Message(const uint8_t* bytes, size_t size) override {
    MidiEvent e;
    e.tick = tick_;
    e.status = bytes[0];
    e.length = uint32_t(size - 1);
    encoder_.Add(e, reinterpret_cast<const char*>(bytes) + 1);
  }

 private:
  MidiFileEncoder& encoder_;
  uint64_t tick_;
};

}  // namespace

std::string MidiRetuneWriter::Bytes(uint64_t longest_track) const {
  const std::string* stores[2] = {&input_.bytes, &store_};
  size_t edits = 0;
  for (const std::vector<Edit>& e : edits_) edits += e.size();
  // Every input event again, the edits, and a set-up or two.
  MidiFileEncoder encoder(input_.format, input_.ticks_per_quarter, input_.tracks.size(),
                          input_.bytes.size() + store_.size() + 12 * edits + 4096, longest_track);
  // The set-up every used channel needs at the start and after a reset of
  // the synthesizer: its tuning bank and program, or its bend range; for
  // an MPE zone the zone, then the members' bend range.
  auto selection = [&](uint64_t tick) {
    EncoderSink sink(encoder, tick);
    if (method_ == MidiTuningMethod::Mpe) {
      SendMpeZone(sink, kMpeManagerChannel, kMpeMembers);
      for (int c : members_) SendBendRange(sink, c, bend_range_);
      return;
    }
    for (int c = 0; c < kMidiChannels; ++c) {
      const bool used =
          method_ == MidiTuningMethod::TuningMessages ? stream_.ChannelUsed(c) : channel_used_[c];
      if (!used) continue;
      if (method_ == MidiTuningMethod::TuningMessages)
        SendTuningProgram(sink, c, routing_.channels[c].instrument);
      else
        SendBendRange(sink, c, bend_range_);
    }
  };
  for (size_t t = 0; t < input_.tracks.size(); ++t) {
    const std::vector<MidiEvent>& events = input_.tracks[t].events;
    const std::vector<Edit>& changes = edits_[t];
    encoder.BeginTrack();
    if (t == 0) selection(0);
    size_t k = 0;
    for (size_t i = 0; i <= events.size(); ++i) {
      const MidiEvent* replacement = i < events.size() ? &events[i] : nullptr;
      MidiEvent changed;
      for (; k < changes.size() && changes[k].index == i; ++k) {
        changed = changes[k].Event();
        if (changes[k].kind == Edit::Insert)
          encoder.Add(changed, store_.data() + changed.data);
        else if (changes[k].kind == Edit::Replace)
          replacement = &changed;
        else
          replacement = nullptr;
      }
      if (i == events.size()) break;
      if (method_ == MidiTuningMethod::TuningMessages && IsTuningChange(events[i], input_.bytes))
        replacement = nullptr;
      if (replacement)
        encoder.Add(*replacement, stores[replacement->store]->data() + replacement->data);
      if (IsReset(events[i], input_.bytes)) selection(events[i].tick);
    }
    if (!encoder.EndTrack()) return std::string();
  }
  return encoder.TakeFile();
}

}  // namespace kvar
