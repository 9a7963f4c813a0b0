// The MIDI player. The tracks of a file are merged by a heap of one cursor
// a track, keyed by (tick, track), so that time order holds across tracks
// at a cost of log(tracks) an event; each event that plays goes through
// the same MidiInputPlayer as a live port's messages. Sounding notes are
// kept per channel and key in start order: a file may strike a key again
// before releasing it, and the release then ends the oldest.
#include "midi/midi_player.h"

#include <queue>
#include <utility>

namespace kvar {

MidiInputPlayer::HeldNotes::HeldNotes() {
  for (Queue& q : queues_) q.first = q.last = kNone;
}

void MidiInputPlayer::HeldNotes::Push(int channel, int key, NoteId id) {
  uint32_t entry = free_;
  if (entry != kNone) {
    free_ = pool_[entry].next;
    pool_[entry] = Entry{id, kNone};
  } else {
    entry = uint32_t(pool_.size());
    pool_.push_back(Entry{id, kNone});
  }
  Queue& q = queues_[channel * 128 + key];
  if (q.last != kNone)
    pool_[q.last].next = entry;
  else
    q.first = entry;
  q.last = entry;
  ++sounding_;
}

bool MidiInputPlayer::HeldNotes::Pop(int channel, int key, NoteId& id) {
  Queue& q = queues_[channel * 128 + key];
  if (q.first == kNone) return false;
  uint32_t entry = q.first;
  id = pool_[entry].id;
  q.first = pool_[entry].next;
  if (q.first == kNone) q.last = kNone;
  pool_[entry].next = free_;
  free_ = entry;
  --sounding_;
  return true;
}

MidiInputPlayer::MidiInputPlayer(const MidiChannelRouting& routing, PerformanceInput& input)
    : routing_(routing), input_(input) {}

void MidiInputPlayer::LimitNotes(size_t notes) {
  limit_ = notes;
  sounding_.Reserve(notes);
}

bool MidiInputPlayer::Plays(ByteSpan message) const {
  if (message.empty()) return false;
  const uint8_t status = message[0];
  return status >= 0x80 && status < 0xF0 && routing_.Plays(status & 0x0F);
}

MidiInputPlayer::Result MidiInputPlayer::Play(ScoreTime time, ByteSpan message) {
  if (!Plays(message)) return Result::NotPlayed;
  // The triggers hear the message on the channel the routing gives it.
  uint8_t trigger[3] = {routing_.TriggerStatus(message[0]), 0, 0};
  if (message.size() <= 3 && trigger[0] != message[0]) {
    for (size_t i = 1; i < message.size(); ++i) trigger[i] = message[i];
    input_.midi_in(time, ByteSpan(trigger, message.size()));
  } else {
    input_.midi_in(time, message);
  }
  const int kind = message[0] & 0xF0, channel = message[0] & 0x0F;
  if ((kind != 0x80 && kind != 0x90) || message.size() < 3) return Result::Played;
  const int key = message[1] & 0x7F, velocity = message[2] & 0x7F;
  NoteId id;
  if (kind == 0x90 && velocity > 0) {
    if (sounding_.Sounding() >= limit_) {
      ++refused_;
      return Result::NoteRefused;
    }
    id = next_id_++;
    sounding_.Push(channel, key, id);
    input_.note_on(time, id, routing_.channels[channel].instrument, key, velocity);
  } else if (sounding_.Pop(channel, key, id)) {
    input_.note_off(time, id);
  }
  return Result::Played;
}

void MidiInputPlayer::TypeKeys(ScoreTime time, std::string_view keys) {
  for (const char key : keys) {
    if (key == '&') {
      logic_key_ = true;
      continue;
    }
    const char typed[2] = {'&', key};
    input_.type_keys(time, 0,
                     logic_key_ ? std::string_view(typed, 2) : std::string_view(typed + 1, 1));
    logic_key_ = false;
  }
}

void PlayMidiFile(const MidiFile& file, const MidiChannelRouting& routing, PerformanceInput& input,
                  MidiEventCursor* cursor) {
  using Next = std::pair<uint64_t, size_t>;  // (tick, track) of a track's next event
  std::priority_queue<Next, std::vector<Next>, std::greater<Next>> heap;
  std::vector<size_t> position(file.tracks.size(), 0);
  for (size_t t = 0; t < file.tracks.size(); ++t)
    if (!file.tracks[t].events.empty()) heap.push({file.tracks[t].events[0].tick, t});

  MidiInputPlayer player(routing, input);
  const int tpq = file.ticks_per_quarter;
  // The events of a chord share their tick, and so their time.
  uint64_t tick = 0;
  ScoreTime time = MidiTickTime(0, tpq);
  while (!heap.empty()) {
    size_t t = heap.top().second;
    heap.pop();
    size_t i = position[t]++;
    const MidiTrack& track = file.tracks[t];
    if (position[t] < track.events.size()) heap.push({track.events[position[t]].tick, t});
    const MidiEvent& e = track.events[i];
    const char* data = file.bytes.data() + e.data;
    if (e.status == 0xFF && e.meta_type == 0x01) {
      const std::string_view text(data, e.length);
      if (text.compare(0, kTypedKeysText.size(), kTypedKeysText) != 0) continue;
      if (cursor) cursor->AtEvent(t, i);
      if (e.tick != tick) time = MidiTickTime(tick = e.tick, tpq);
      player.TypeKeys(time, text.substr(kTypedKeysText.size()));
      continue;
    }
    if (!e.IsChannelMessage() || !routing.Plays(e.Channel())) continue;
    if (cursor) cursor->AtEvent(t, i);
    if (e.tick != tick) time = MidiTickTime(tick = e.tick, tpq);
    // A channel message: its status and at most two data bytes.
    uint8_t bytes[3] = {e.status, 0, 0};
    const size_t length = e.length < 2 ? e.length : 2;
    for (size_t b = 0; b < length; ++b) bytes[1 + b] = uint8_t(data[b]);
    player.Play(time, ByteSpan(bytes, 1 + length));
  }
  if (cursor) cursor->AtEnd();
}

}  // namespace kvar
