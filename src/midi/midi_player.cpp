// The MIDI file player. The tracks are merged by a heap of one cursor a
// track, keyed by (tick, track), so that time order holds across tracks
// at a cost of log(tracks) an event. Sounding notes are kept per channel
// and key in start order: a file may strike a key again before releasing
// it, and the release then ends the oldest, as a keyboard's voice
// allocation would.
#include "midi/midi_player.h"

#include <queue>
#include <utility>

namespace kvar {

namespace {

// The notes sounding on each channel and key, oldest first: a queue a key,
// threaded through one pool of entries that a released note frees for the
// next one, so that no key holds memory of its own.
class HeldNotes {
 public:
  HeldNotes() {
    for (Queue& q : queues_) q.first = q.last = kNone;
  }
  void Push(int channel, int key, NoteId id) {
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
  }
  // The oldest note of the key, taken off its queue; false when none sounds.
  bool Pop(int channel, int key, NoteId& id) {
    Queue& q = queues_[channel * 128 + key];
    if (q.first == kNone) return false;
    uint32_t entry = q.first;
    id = pool_[entry].id;
    q.first = pool_[entry].next;
    if (q.first == kNone) q.last = kNone;
    pool_[entry].next = free_;
    free_ = entry;
    return true;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Entry {
    NoteId id;
    uint32_t next;
  };
  struct Queue {
    uint32_t first, last;
  };
  Queue queues_[kMidiChannels * 128];
  std::vector<Entry> pool_;
  uint32_t free_ = kNone;
};

}  // namespace

void PlayMidiFile(const MidiFile& file, const MidiChannelRouting& routing, PerformanceInput& input,
                  MidiEventCursor* cursor) {
  using Next = std::pair<uint64_t, size_t>;  // (tick, track) of a track's next event
  std::priority_queue<Next, std::vector<Next>, std::greater<Next>> heap;
  std::vector<size_t> position(file.tracks.size(), 0);
  for (size_t t = 0; t < file.tracks.size(); ++t)
    if (!file.tracks[t].events.empty()) heap.push({file.tracks[t].events[0].tick, t});

  HeldNotes sounding;
  NoteId nextId = 0;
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
    if (!e.IsChannelMessage() || !routing.Plays(e.Channel())) continue;
    if (cursor) cursor->AtEvent(t, i);
    const char* data = file.bytes.data() + e.data;
    if (e.tick != tick) time = MidiTickTime(tick = e.tick, tpq);
    // A channel message: its status and at most two data bytes.
    uint8_t bytes[3] = {e.status, 0, 0};
    const size_t length = e.length < 2 ? e.length : 2;
    for (size_t b = 0; b < length; ++b) bytes[1 + b] = uint8_t(data[b]);
    input.midi_in(time, ByteSpan(bytes, 1 + length));
    int kind = e.Kind();
    if (kind != 0x80 && kind != 0x90) continue;
    int key = uint8_t(data[0]), velocity = uint8_t(data[1]);
    NoteId id;
    if (kind == 0x90 && velocity > 0) {
      id = nextId++;
      sounding.Push(e.Channel(), key, id);
      input.note_on(time, id, routing.channels[e.Channel()].instrument, key, velocity);
    } else if (sounding.Pop(e.Channel(), key, id)) {
      input.note_off(time, id);
    }
  }
  if (cursor) cursor->AtEnd();
}

}  // namespace kvar
