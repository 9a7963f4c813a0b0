// PerformanceMidiWriter: engine notes to a Standard MIDI File (format 0,
// one track).
//
// Pitches between the semitones are played the way multi-channel microtonal
// players do it: a note sounds alone on its channel, on the MIDI note nearest
// its pitch, and the channel's pitch bend carries the rest. The bend range is
// set by RPN 0 on every channel that bends at the start (an MPE zone's
// member channels, after the zone's configuration message). The channel
// allocation hands out the channels (the one released longest ago first,
// so a released note can ring out before its channel is bent for another
// note); when all channels of the box sound, a note shares the channel
// whose bend is nearest its own rather than end another note, and is
// counted for the warning. A re-pitch of a held note is a new bend on its
// channel; only a change beyond the bend range strikes the note again.
// With tuning messages no bend is sent: notes of a box share its tuning
// program's channels, each key tuned before it sounds.
//
// Time is the exact score time each report (and each call of the reader)
// carries, turned into ticks from the start, so rounding never
// accumulates. Events arrive in time order, so the track is written as
// they come. A file ends at kMidiLastTick: a performance that goes on past
// it (a tiny <divisions> makes a note last 10^18 quarters) is not written
// at all, instead of bridging the pause with billions of empty events.
#include "midi/performance_writer.h"

#include <algorithm>
#include <cmath>

#include "midi/midi_file.h"

namespace kvar {

namespace {

constexpr int kDefaultVelocity = 100;
// Longest delta time a variable-length quantity can carry.
constexpr int64_t kMaxDelta = 0x0FFFFFFF;

void PutBig(std::string& out, uint32_t v, int size) {
  for (int i = size - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The ticks of an exact score time, rounded to the nearest tick, in 128
// bits so that no time wraps.
int64_t TicksOf(const ScoreTime& t) {
  if (t.numerator() <= 0) return 0;
  const __int128 perWhole = 4 * kMidiTicksPerQuarter;
  __int128 n = t.numerator(), d = t.denominator();
  __int128 ticks = (2 * n * perWhole + d) / (2 * d);
  return ticks > INT64_MAX ? INT64_MAX : static_cast<int64_t>(ticks);
}

}  // namespace

PerformanceMidiWriter::PerformanceMidiWriter(const MidiChannelRouting& routing,
                                             MidiTuningMethod method, int bend_range)
    : routing_(routing),
      method_(method),
      bend_range_(bend_range),
      channels_(method == MidiTuningMethod::TuningMessages
                    ? ChannelAllocation::Setting::TuningProgram
                    : ChannelAllocation::Setting::Bend) {
  for (int& p : channel_program_) p = -1;
  std::string tempo = "\xFF\x51\x03";
  PutBig(tempo, kMidiDefaultTempo, 3);
  Event(tempo);
  if (method_ == MidiTuningMethod::Mpe) {
    // The zone first: taking it, a synthesizer sets the members' bend
    // range to its default, which the writer's own then replaces.
    SendMpeZone(*this, kMpeManagerChannel, kMpeMembers);
    for (int c = kMpeManagerChannel + 1; c <= kMpeManagerChannel + kMpeMembers; ++c) {
      members_.push_back(c);
      SendBendRange(*this, c, bend_range_);
    }
  } else if (method_ == MidiTuningMethod::PitchBend) {
    for (int c = 0; c < kMidiChannels; ++c)
      if (c != kDrumChannel) SendBendRange(*this, c, bend_range_);
  }
}

int64_t PerformanceMidiWriter::CurrentTick() const { return TicksOf(now_); }

bool PerformanceMidiWriter::Delta() {
  if (finished_ || overlong_) return false;
  int64_t tick = CurrentTick();
  if (tick < last_tick_) tick = last_tick_;
  if (static_cast<uint64_t>(tick) > kMidiLastTick) {
    overlong_ = true;
    return false;
  }
  int64_t delta = tick - last_tick_;
  // A pause longer than one delta can carry is bridged by empty text events
  // (eight at most, within kMidiLastTick).
  while (delta > kMaxDelta) {
    AppendVariableLength(track_, static_cast<uint32_t>(kMaxDelta));
    track_.append("\xFF\x01\x00", 3);
    delta -= kMaxDelta;
  }
  AppendVariableLength(track_, static_cast<uint32_t>(delta));
  last_tick_ = tick;
  return true;
}

void PerformanceMidiWriter::Event(const std::string& bytes) {
  if (Delta()) track_ += bytes;
}

void PerformanceMidiWriter::Message(const uint8_t* bytes, size_t size) {
  if (!Delta()) return;
  const char* text = reinterpret_cast<const char*>(bytes);
  if (bytes[0] != 0xF0) {
    track_.append(text, size);
    return;
  }
  // In a file, a system-exclusive message carries its length after F0.
  track_ += '\xF0';
  AppendVariableLength(track_, size - 1);
  track_.append(text + 1, size - 1);
}

void PerformanceMidiWriter::Bend(int channel, double semitones) {
  int v = BendValue(semitones, bend_range_);
  SendBend(*this, channel, v);
  channels_.SetSetting(channel, v);
}

void PerformanceMidiWriter::Stop(Note& n) {
  if (n.channel < 0) return;
  if (channels_.End(n.channel, n.key)) Send(0x80, n.channel, n.key, 64);
  Unlink(n);
}

void PerformanceMidiWriter::Unlink(Note& n) {
  n.channel = -1;
  if (n.earlier != kNoNote)
    notes_[n.earlier].later = n.later;
  else
    first_sounding_ = n.later;
  if (n.later != kNoNote)
    notes_[n.later].earlier = n.earlier;
  else
    last_sounding_ = n.earlier;
  n.earlier = n.later = kNoNote;
}

const std::vector<int>& PerformanceMidiWriter::PoolOf(int instrument) const {
  return method_ == MidiTuningMethod::Mpe ? members_ : routing_.ChannelsOf(instrument);
}

void PerformanceMidiWriter::SetProgram(int c, int program) {
  if (program < 0) return;
  // An MPE zone's program is its manager's, for all its notes.
  if (method_ == MidiTuningMethod::Mpe) c = kMpeManagerChannel;
  if (channel_program_[c] == program) return;
  Send(0xC0, c, program);
  channel_program_[c] = program;
}

size_t PerformanceMidiWriter::AddNote(const Note& n) {
  size_t slot = free_slot_;
  if (slot != kNoNote) {
    free_slot_ = notes_[slot].next;
    notes_[slot] = n;
  } else {
    slot = notes_.size();
    notes_.push_back(n);
  }
  Note& added = notes_[slot];
  added.next = kNoNote;
  if (const size_t* first = first_slot_of_.find(n.id)) {
    size_t last = *first;
    while (notes_[last].next != kNoNote) last = notes_[last].next;
    notes_[last].next = slot;
  } else {
    first_slot_of_.set(n.id, slot);
  }
  added.earlier = last_sounding_;
  added.later = kNoNote;
  if (last_sounding_ != kNoNote)
    notes_[last_sounding_].later = slot;
  else
    first_sounding_ = slot;
  last_sounding_ = slot;
  return slot;
}

PerformanceMidiWriter::Note* PerformanceMidiWriter::FirstNote(NoteId id) {
  const size_t* first = first_slot_of_.find(id);
  return first ? &notes_[*first] : nullptr;
}

// Sets key of tuning program `program` to value.
void PerformanceMidiWriter::Tune(int program, int key, int32_t value) {
  // A retuning re-pitches every sounding note, most to the pitch they have.
  if (channels_.Tune(program, key, value)) SendSingleNoteTuning(*this, program, key, value);
}

void PerformanceMidiWriter::NoteSound(NoteId id, int program, int velocity) {
  sound_id_ = id;
  sound_program_ = program;
  sound_velocity_ = velocity;
}

void PerformanceMidiWriter::note_started(ScoreTime time, NoteId id, int instrument, int engineKey,
                                         Pitch sounding) {
  if (finished_) return;
  SetTime(time);
  const int program = ProgramOf(id);
  const int velocity = VelocityOf(id) >= 0 ? VelocityOf(id) : kDefaultVelocity;
  // The channel's GM program, unless the zone's manager carries it.
  const int owner = method_ == MidiTuningMethod::Mpe ? -1 : program;
  if (method_ == MidiTuningMethod::TuningMessages) {
    // The note sounds on the engine's key, tuned to its pitch; a pitch
    // beyond the MIDI keys is not played, as with bends.
    if (sounding.silent || engineKey < 0 || engineKey > 127 || sounding.units < 0 ||
        sounding.units > (int64_t(128) << 24))
      return;
    const int32_t value = SingleNoteTuningValue(sounding);
    ChannelAllocation::Choice choice =
        channels_.Choose(PoolOf(instrument), engineKey, instrument, value, owner);
    const int c = choice.channel;
    SetProgram(c, program);
    // A note that shares a channel of another program sounds at that
    // program's tuning of its key, which it leaves to the notes of that
    // program.
    const bool own = channels_.SettingOf(c) == instrument || choice.idle;
    if (choice.idle && channels_.SettingOf(c) != instrument) {
      SendTuningProgram(*this, c, instrument);
      channels_.SetSetting(c, instrument);
    }
    if (own) Tune(instrument, engineKey, value);
    if (choice.shared) shared_.Add(now_, uint64_t(CurrentTick()), double(choice.distance) / 163.84);
    channels_.Start(c, engineKey, owner);
    Send(0x90, c, engineKey, velocity);
    AddNote(Note{id, instrument, c, engineKey, channels_.SettingOf(c), own, false, last_tick_,
                 kNoNote, kNoNote, kNoNote, kNoNote});
    return;
  }
  int key;
  double pitch;
  written_key_of(sounding, key, pitch, nullptr, &deviations_);
  // A silent key sounds nothing, and MIDI has no notes outside 0..127.
  if (key == kSilentKey || key < 0 || key > 127) return;
  const int want = BendValue(pitch, bend_range_);
  ChannelAllocation::Choice choice = channels_.Choose(PoolOf(instrument), key, want, 0, owner);
  const int c = choice.channel;
  SetProgram(c, program);
  size_t bendAt = kNoNote;
  if (choice.shared) {
    // The channel keeps its bend, and its notes their pitch.
    shared_.Add(now_, uint64_t(CurrentTick()),
                double(choice.distance) * bend_range_ * 100 / kBendCentre);
  } else {
    Bend(c, pitch);
    bendAt = track_.size() - 2;
  }
  channels_.Start(c, key, owner);
  Send(0x90, c, key, velocity);
  AddNote(Note{id, instrument, c, key, -1, false, !choice.shared, last_tick_, bendAt, kNoNote,
               kNoNote, kNoNote});
}

void PerformanceMidiWriter::note_ended(ScoreTime time, NoteId id) {
  SetTime(time);
  const size_t* first = first_slot_of_.find(id);
  if (!first) return;
  size_t slot = *first;
  Note& n = notes_[slot];
  Stop(n);
  if (n.next != kNoNote)
    first_slot_of_.set(id, n.next);
  else
    first_slot_of_.erase(id);
  n.next = free_slot_;
  free_slot_ = slot;
}

void PerformanceMidiWriter::NoteSoundingEnds(ScoreTime time, NoteId id) {
  SetTime(time);
  for (Note* n = FirstNote(id); n; n = n->next != kNoNote ? &notes_[n->next] : nullptr) {
    if (n->channel >= 0) {
      Stop(*n);
      return;
    }
  }
}

void PerformanceMidiWriter::note_retuned(ScoreTime time, NoteId id, Pitch sounding) {
  SetTime(time);
  Note* found = FirstNote(id);
  if (!found || found->channel < 0) return;
  Note& n = *found;
  if (method_ == MidiTuningMethod::TuningMessages) {
    if (sounding.silent)
      Stop(n);
    else if (n.tunes)
      Tune(n.program, n.key, SingleNoteTuningValue(sounding));
    return;
  }
  int key;
  double pitch;
  written_key_of(sounding, key, pitch, nullptr, &deviations_);
  if (key == kSilentKey) {
    Stop(n);
    return;
  }
  // The notes that share a channel keep its bend.
  if (!n.leads) return;
  double deviation = pitch + (key - n.key);
  if (std::fabs(deviation) * 8192 / bend_range_ <= 8191) {
    // A retuning reports every sounding note of the instrument, most of
    // them at the pitch they have: those need no message.
    int v = BendValue(deviation, bend_range_);
    if (v == channels_.SettingOf(n.channel)) return;
    if (n.start == CurrentTick() && n.bend_at != kNoNote && !finished_) {
      // Re-pitched at the instant it starts (a chord whose last note
      // retunes the first ones): the note starts at its new pitch, as the
      // written score shows it, instead of sliding at its attack.
      track_[n.bend_at] = static_cast<char>(v & 0x7F);
      track_[n.bend_at + 1] = static_cast<char>(v >> 7);
      channels_.SetSetting(n.channel, v);
    } else {
      Bend(n.channel, deviation);
    }
    return;
  }
  // Beyond the bend range: strike the note again at its new semitone.
  int c = n.channel;
  if (channels_.End(c, n.key)) Send(0x80, c, n.key, 64);
  if (key < 0 || key > 127) {
    Unlink(n);
    return;
  }
  Bend(c, pitch);
  n.bend_at = track_.size() - 2;
  n.start = last_tick_;
  n.key = key;
  channels_.Start(c, key, -1);
  Send(0x90, c, key, kDefaultVelocity);
}

void PerformanceMidiWriter::Tempo(ScoreTime time, int32_t micros_per_quarter) {
  SetTime(time);
  std::string e = "\xFF\x51\x03";
  PutBig(e, static_cast<uint32_t>(micros_per_quarter), 3);
  Event(e);
}

void PerformanceMidiWriter::midi_out(ScoreTime time, int, ByteSpan bytes) {
  SetTime(time);
  std::vector<int> b(bytes.begin(), bytes.end());
  // Complete channel messages (also in running status) and complete
  // system-exclusive messages become ordinary events; any other bytes are
  // kept as they are in an escape event, which players send unchanged.
  std::string raw;
  auto flushRaw = [&]() {
    if (raw.empty()) return;
    std::string e = "\xF7";
    AppendVariableLength(e, static_cast<uint32_t>(raw.size()));
    Event(e + raw);
    raw.clear();
  };
  int status = -1;
  size_t i = 0;
  while (i < b.size()) {
    int s = b[i];
    if (s == 0xF0) {
      size_t end = i + 1;
      while (end < b.size() && b[end] != 0xF7 && b[end] < 0x80) ++end;
      status = -1;
      if (end < b.size() && b[end] == 0xF7) {
        flushRaw();
        std::string e = "\xF0";
        AppendVariableLength(e, static_cast<uint32_t>(end - i));
        for (size_t k = i + 1; k <= end; ++k) e += static_cast<char>(b[k]);
        Event(e);
        i = end + 1;
      } else {
        raw += static_cast<char>(s);
        ++i;
      }
      continue;
    }
    size_t first = i;
    if (s >= 0x80) {
      status = s < 0xF0 ? s : -1;
      if (status < 0) {
        raw += static_cast<char>(s);
        ++i;
        continue;
      }
      ++first;
    }
    if (status < 0) {
      raw += static_cast<char>(s);
      ++i;
      continue;
    }
    size_t n = ChannelDataBytes(status);
    bool complete = first + n <= b.size();
    for (size_t k = first; complete && k < first + n; ++k) complete = b[k] < 0x80;
    if (!complete) {
      for (size_t k = i; k < first; ++k) raw += static_cast<char>(b[k]);
      i = first;
      status = -1;
      continue;
    }
    flushRaw();
    std::string e(1, static_cast<char>(status));
    for (size_t k = first; k < first + n; ++k) e += static_cast<char>(b[k]);
    Event(e);
    i = first + n;
  }
  flushRaw();
}

void PerformanceMidiWriter::Finish() {
  if (finished_) return;
  // The notes still sounding end in the order they started.
  while (first_sounding_ != kNoNote) Stop(notes_[first_sounding_]);
  Event(std::string("\xFF\x2F\x00", 3));
  finished_ = true;
}

std::string PerformanceMidiWriter::FileBytes() {
  Finish();
  if (overlong_ || track_.size() > 0xFFFFFFFFu) return std::string();
  std::string file = "MThd";
  PutBig(file, 6, 4);
  PutBig(file, 0, 2);  // format 0: one track
  PutBig(file, 1, 2);
  PutBig(file, kMidiTicksPerQuarter, 2);
  file += "MTrk";
  PutBig(file, static_cast<uint32_t>(track_.size()), 4);
  file.reserve(file.size() + track_.size());
  return file + track_;
}

}  // namespace kvar
