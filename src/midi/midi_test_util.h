// Test support for MIDI files: building small files byte by byte, a
// performance input that records what it is played, and a decoder that
// reads the pitch of every note back from a written file (its tuning
// messages or its pitch bend), written apart from the writer so that the
// two check each other.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <queue>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/performance.h"
#include "midi/midi_file.h"

namespace kvar {
namespace miditest {

inline std::string Be32(uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}
inline std::string Be16(uint32_t v) { return {char((v >> 8) & 0xFF), char(v & 0xFF)}; }

// A file of the given format and division with these track bodies (the
// bytes inside each MTrk chunk).
inline std::string Smf(int format, int tpq, const std::vector<std::string>& tracks) {
  std::string s = "MThd" + Be32(6) + Be16(format) + Be16(uint32_t(tracks.size())) + Be16(tpq);
  for (const std::string& t : tracks) s += "MTrk" + Be32(uint32_t(t.size())) + t;
  return s;
}

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += char(b);
  return s;
}

inline const std::string kEnd = Bytes({0x00, 0xFF, 0x2F, 0x00});

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a reader played, one line a call.
class RecordingInput : public PerformanceInput {
 public:
  std::vector<std::string> calls;
  static std::string T(ScoreTime t) {
    return std::to_string(t.numerator()) + "/" + std::to_string(t.denominator());
  }
  void type_keys(ScoreTime time, int instrument, const std::string& keys) override {
    calls.push_back(T(time) + " keys " + std::to_string(instrument) + " " + keys);
  }
  void note_on(ScoreTime time, NoteId id, int instrument, int key, int velocity) override {
    calls.push_back(T(time) + " on " + std::to_string(id) + " i" + std::to_string(instrument) +
                    " k" + std::to_string(key) + " v" + std::to_string(velocity));
  }
  void note_off(ScoreTime time, NoteId id) override {
    calls.push_back(T(time) + " off " + std::to_string(id));
  }
  void midi_in(ScoreTime time, const std::vector<uint8_t>& bytes) override {
    std::string s = T(time) + " in";
    char hex[4];
    for (uint8_t b : bytes) std::snprintf(hex, sizeof hex, " %02X", b), s += hex;
    calls.push_back(s);
  }
};

// A note's pitch as a synthesizer would play the file: at its start and
// after every tuning message or bend that moves it while it sounds.
struct SoundingPitch {
  uint64_t tick;
  int channel;
  int key;
  double semitones;
  bool operator<(const SoundingPitch& o) const {
    return std::tie(tick, channel, key, semitones) <
           std::tie(o.tick, o.channel, o.key, o.semitones);
  }
};

// Passes the engine's reports on to a writer and keeps every pitch a note
// takes, as a synthesizer should play it: silent notes are left out, a
// pitch beyond keys 0..127 is at the nearest end, and a re-pitch to the
// pitch a note already has is no change. So is a re-pitch by less than
// the writer can tell: resolution is its step in semitones (1/16384 for
// tuning messages), and pitches are compared in whole steps.
class PitchRecorder : public PerformanceListener {
 public:
  PitchRecorder(PerformanceListener& next, int ticks_per_quarter, double resolution = 1.0 / 16384)
      : next_(next), tpq_(ticks_per_quarter), resolution_(resolution) {}
  std::vector<SoundingPitch> pitches;
  int sounded = 0;  // notes started at a pitch

  void note_started(ScoreTime time, NoteId id, int instrument, int key, Pitch pitch) override {
    next_.note_started(time, id, instrument, key, pitch);
    if (pitch.silent) return;
    ++sounded;
    Record(time, id, pitch);
  }
  void note_retuned(ScoreTime time, NoteId id, Pitch pitch) override {
    next_.note_retuned(time, id, pitch);
    if (!pitch.silent && last_.count(id)) Record(time, id, pitch);
  }
  void note_ended(ScoreTime time, NoteId id) override {
    next_.note_ended(time, id);
    last_.erase(id);
  }
  void action_executed(ScoreTime time, int instrument, const std::string& name) override {
    next_.action_executed(time, instrument, name);
  }
  void tone_system_changed(ScoreTime time, int instrument, const ToneSystem& tones) override {
    next_.tone_system_changed(time, instrument, tones);
  }
  void midi_out(ScoreTime time, int instrument, const std::vector<uint8_t>& bytes) override {
    next_.midi_out(time, instrument, bytes);
  }

 private:
  void Record(ScoreTime time, NoteId id, Pitch pitch) {
    double semitones = std::min(127.0, std::max(0.0, pitch.semitones()));
    long long steps = std::llround(semitones / resolution_);
    auto it = last_.find(id);
    if (it != last_.end() && it->second == steps) return;
    last_[id] = steps;
    uint64_t tick = uint64_t(time.numerator() * 4 * tpq_ / time.denominator());
    pitches.push_back({tick, 0, 0, semitones});
  }
  PerformanceListener& next_;
  int tpq_;
  double resolution_;
  std::map<NoteId, long long> last_;
};

// Plays a written file as a synthesizer that follows real-time single-note
// tuning changes (device 7F, bank 0) and tuning program selection (RPN 3)
// and bends by RPN 0 would. Notes of a channel that selected no tuning
// program sound in equal temperament. Without bends, pitch bend is left
// out: the tuning of a file with tuning messages, apart from the player's
// own bending.
inline std::vector<SoundingPitch> DecodePitches(const MidiFile& f, bool bends = true) {
  struct Sounding {
    int channel, key;
    double pitch;
  };
  std::vector<SoundingPitch> out;
  double table[128][128];
  for (auto& row : table)
    for (int k = 0; k < 128; ++k) row[k] = k;
  int program[16], rpnMsb[16], rpnLsb[16], bend[16];
  double range[16];
  std::fill(program, program + 16, -1);
  std::fill(rpnMsb, rpnMsb + 16, 127);
  std::fill(rpnLsb, rpnLsb + 16, 127);
  std::fill(bend, bend + 16, 8192);
  std::fill(range, range + 16, 2.0);
  std::vector<Sounding> sounding;
  auto pitchOf = [&](int c, int k) {
    double base = program[c] >= 0 ? table[program[c]][k] : k;
    return base + (bend[c] - 8192) / 8192.0 * range[c];
  };
  using Next = std::tuple<uint64_t, size_t, size_t>;
  std::priority_queue<Next, std::vector<Next>, std::greater<Next>> heap;
  for (size_t t = 0; t < f.tracks.size(); ++t)
    if (!f.tracks[t].events.empty()) heap.push({f.tracks[t].events[0].tick, t, 0});
  while (!heap.empty()) {
    auto [tick, t, i] = heap.top();
    heap.pop();
    if (i + 1 < f.tracks[t].events.size()) heap.push({f.tracks[t].events[i + 1].tick, t, i + 1});
    const MidiEvent& e = f.tracks[t].events[i];
    // A sounding note whose tuning or bend was sent again: a change only
    // when its pitch moved.
    auto moved = [&, tick = tick](Sounding& s) {
      double p = pitchOf(s.channel, s.key);
      if (p == s.pitch) return;
      s.pitch = p;
      out.push_back({tick, s.channel, s.key, p});
    };
    const uint8_t* d = reinterpret_cast<const uint8_t*>(f.bytes.data()) + e.data;
    if (e.status == 0xF0 && e.length >= 7 && d[0] == 0x7F && d[2] == 0x08 && d[3] == 0x02) {
      int prog = d[4], n = d[5];
      for (int j = 0; j < n && 6 + 4 * j + 3 < int(e.length); ++j) {
        const uint8_t* m = d + 6 + 4 * j;
        table[prog][m[0]] = m[1] + ((m[2] << 7) | m[3]) / 16384.0;
        for (Sounding& s : sounding)
          if (s.key == m[0] && program[s.channel] == prog) moved(s);
      }
      continue;
    }
    if (!e.is_channel_message()) continue;
    int c = e.channel(), kind = e.kind();
    if (kind == 0xB0) {
      if (d[0] == 101) rpnMsb[c] = d[1];
      if (d[0] == 100) rpnLsb[c] = d[1];
      if (d[0] == 6 && rpnMsb[c] == 0 && rpnLsb[c] == 3) program[c] = d[1];
      if (d[0] == 6 && rpnMsb[c] == 0 && rpnLsb[c] == 0) range[c] = d[1];
      if (d[0] == 38 && rpnMsb[c] == 0 && rpnLsb[c] == 0) range[c] = int(range[c]) + d[1] / 100.0;
    } else if (kind == 0xE0 && bends) {
      bend[c] = d[0] | (d[1] << 7);
      for (Sounding& s : sounding)
        if (s.channel == c) moved(s);
    } else if (kind == 0x90 && d[1] > 0) {
      sounding.push_back({c, d[0], pitchOf(c, d[0])});
      out.push_back({tick, c, d[0], sounding.back().pitch});
    } else if (kind == 0x80 || kind == 0x90) {
      for (size_t j = 0; j < sounding.size(); ++j)
        if (sounding[j].channel == c && sounding[j].key == d[0]) {
          sounding.erase(sounding.begin() + j);
          break;
        }
    }
  }
  return out;
}

// Whether the pitches are the same, by tick and pitch within tolerance
// (channels and keys are left out: a bent note moves to another).
inline bool SamePitches(std::vector<SoundingPitch> a, std::vector<SoundingPitch> b,
                        double tolerance, std::string* why = nullptr) {
  for (auto* v : {&a, &b}) {
    for (SoundingPitch& p : *v) p.channel = 0, p.key = 0;
    std::sort(v->begin(), v->end());
  }
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    if (i < a.size() && i < b.size() && a[i].tick == b[i].tick &&
        std::fabs(a[i].semitones - b[i].semitones) <= tolerance)
      continue;
    if (why) {
      *why = std::to_string(a.size()) + " pitches, expected " + std::to_string(b.size()) +
             "; the first difference:";
      if (i < a.size())
        *why += " tick " + std::to_string(a[i].tick) + ": " + std::to_string(a[i].semitones);
      if (i < b.size())
        *why +=
            ", expected tick " + std::to_string(b[i].tick) + ": " + std::to_string(b[i].semitones);
    }
    return false;
  }
  return true;
}

}  // namespace miditest
}  // namespace kvar
