// The MIDI file player. The tracks are merged by a heap of one cursor a
// track, keyed by (tick, track), so that time order holds across tracks
// at a cost of log(tracks) an event. Sounding notes are kept per channel
// and key in start order: a file may strike a key again before releasing
// it, and the release then ends the oldest, as a keyboard's voice
// allocation would.
#include "midi/midi_player.h"

#include <deque>
#include <queue>
#include <utility>

namespace kvar {

MidiChannelRouting MidiChannelRouting::FromTable(const int16_t table[kMidiChannels][4]) {
  MidiChannelRouting routing;
  auto range = [](const int16_t* row, std::vector<int>& pool) {
    if (row[0] >= 1 && row[0] <= row[1] && row[1] <= kMidiChannels)
      for (int c = row[0]; c <= row[1]; ++c)
        if (c - 1 != kDrumChannel) pool.push_back(c - 1);
  };
  for (int c = 0; c < kMidiChannels; ++c) {
    const int16_t* own = table[c];
    Channel& ch = routing.channels[c];
    int redirect = own[2];
    bool redirected = redirect >= 0 && redirect < kMidiChannels;
    ch.declared = own[0] >= 1 || redirected;
    ch.instrument = redirected ? redirect : c;
    if (redirected) range(table[redirect], ch.pool);
    if (ch.pool.empty()) range(own, ch.pool);
    if (ch.pool.empty())
      for (int o = 0; o < kMidiChannels; ++o)
        if (o != kDrumChannel) ch.pool.push_back(o);
  }
  return routing;
}

void PlayMidiFile(const MidiFile& file, const MidiChannelRouting& routing, PerformanceInput& input,
                  MidiEventCursor* cursor) {
  using Next = std::pair<uint64_t, size_t>;  // (tick, track) of a track's next event
  std::priority_queue<Next, std::vector<Next>, std::greater<Next>> heap;
  std::vector<size_t> position(file.tracks.size(), 0);
  for (size_t t = 0; t < file.tracks.size(); ++t)
    if (!file.tracks[t].events.empty()) heap.push({file.tracks[t].events[0].tick, t});

  std::vector<std::deque<NoteId>> sounding(kMidiChannels * 128);
  NoteId nextId = 0;
  std::vector<uint8_t> bytes;
  const int tpq = file.ticks_per_quarter;
  while (!heap.empty()) {
    size_t t = heap.top().second;
    heap.pop();
    size_t i = position[t]++;
    const MidiTrack& track = file.tracks[t];
    if (position[t] < track.events.size()) heap.push({track.events[position[t]].tick, t});
    const MidiEvent& e = track.events[i];
    if (!e.is_channel_message() || !routing.plays(e.channel())) continue;
    if (cursor) cursor->at_event(t, i);
    const char* data = file.bytes.data() + e.data;
    ScoreTime time = MidiTickTime(e.tick, tpq);
    bytes.assign(1, e.status);
    bytes.insert(bytes.end(), data, data + e.length);
    input.midi_in(time, bytes);
    int kind = e.kind();
    if (kind != 0x80 && kind != 0x90) continue;
    int key = uint8_t(data[0]), velocity = uint8_t(data[1]);
    std::deque<NoteId>& held = sounding[e.channel() * 128 + key];
    if (kind == 0x90 && velocity > 0) {
      NoteId id = nextId++;
      held.push_back(id);
      input.note_on(time, id, routing.channels[e.channel()].instrument, key, velocity);
    } else if (!held.empty()) {
      NoteId id = held.front();
      held.pop_front();
      input.note_off(time, id);
    }
  }
  if (cursor) cursor->at_end();
}

}  // namespace kvar
