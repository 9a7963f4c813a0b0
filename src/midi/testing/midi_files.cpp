// The test support for MIDI files: small files built byte by byte, and a
// decoder that plays a written file as a synthesizer would.
#include "midi/testing/midi_files.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <queue>
#include <sstream>
#include <tuple>

namespace kvar {
namespace miditest {

// Builds MIDI files as byte strings and turns a parsed file back into a list of pitches to
// compare. DecodePitches merges the tracks into one stream by tick, keeps tuning, bend and RPN
// state per channel, and emits an entry when a note starts or a sounding one moves. SamePitches
// then sorts two such lists and walks them side by side.
std::string Be32(uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}
std::string Be16(uint32_t v) { return {char((v >> 8) & 0xFF), char(v & 0xFF)}; }

// The chunk lengths and track count come from the arguments, but nothing is appended, so each body
// must bring its own End of Track (kEnd).
std::string Smf(int format, int tpq, const std::vector<std::string>& tracks) {
  std::string s = "MThd" + Be32(6) + Be16(format) + Be16(uint32_t(tracks.size())) + Be16(tpq);
  for (const std::string& t : tracks) s += "MTrk" + Be32(uint32_t(t.size())) + t;
  return s;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += char(b);
  return s;
}

const std::string kEnd = Bytes({0x00, 0xFF, 0x2F, 0x00});

std::string ReadAll(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<SoundingPitch> DecodePitches(const MidiFile& f, bool bends) {
  struct Sounding {
    int channel, key;
    double pitch;
  };
  std::vector<SoundingPitch> out;
  double table[128][128];
  // Each program starts in equal temperament, so a key that no message retunes keeps its own
  // number as its pitch.
  for (auto& row : table)
    for (int k = 0; k < 128; ++k) row[k] = k;
  int program[16], rpnMsb[16], rpnLsb[16], bend[16];
  double range[16];
  std::fill(program, program + 16, -1);
  // 127/127 is the null RPN: data entry before any selection changes nothing.
  std::fill(rpnMsb, rpnMsb + 16, 127);
  std::fill(rpnLsb, rpnLsb + 16, 127);
  std::fill(bend, bend + 16, 8192);
  std::fill(range, range + 16, 2.0);
  std::vector<Sounding> sounding;
  auto pitchOf = [&](int c, int k) {
    double base = program[c] >= 0 ? table[program[c]][k] : k;
    // With the default range of 2, a bend of 12288 adds 4096 / 8192 * 2 = 1 semitone.
    return base + (bend[c] - 8192) / 8192.0 * range[c];
  };
  using Next = std::tuple<uint64_t, size_t, size_t>;
  // The smallest tuple comes out first: by tick, then track, then index. Events at one tick
  // therefore play track by track, each track in its own order.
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
      // Stops at the stated count or at the end of the data, whichever comes first; an entry takes
      // four bytes.
      for (int j = 0; j < n && 6 + 4 * j + 3 < int(e.length); ++j) {
        const uint8_t* m = d + 6 + 4 * j;
        // The bytes 3C 3D 40 00 put key 60 at 61 + 8192 / 16384 = 61.5.
        table[prog][m[0]] = m[1] + ((m[2] << 7) | m[3]) / 16384.0;
        for (Sounding& s : sounding)
          if (s.key == m[0] && program[s.channel] == prog) moved(s);
      }
      continue;
    }
    if (!e.IsChannelMessage()) continue;
    int c = e.Channel(), kind = e.Kind();
    if (kind == 0xB0) {
      if (d[0] == 101) rpnMsb[c] = d[1];
      if (d[0] == 100) rpnLsb[c] = d[1];
      if (d[0] == 6 && rpnMsb[c] == 0 && rpnLsb[c] == 3) program[c] = d[1];
      if (d[0] == 6 && rpnMsb[c] == 0 && rpnLsb[c] == 0) range[c] = d[1];
      // The cents replace earlier ones, as int() keeps only the whole semitones: 2.5 followed by
      // 25 gives 2.25.
      if (d[0] == 38 && rpnMsb[c] == 0 && rpnLsb[c] == 0) range[c] = int(range[c]) + d[1] / 100.0;
    } else if (kind == 0xE0 && bends) {
      bend[c] = d[0] | (d[1] << 7);
      for (Sounding& s : sounding)
        if (s.channel == c) moved(s);
    } else if (kind == 0x90 && d[1] > 0) {
      sounding.push_back({c, d[0], pitchOf(c, d[0])});
      out.push_back({tick, c, d[0], sounding.back().pitch});
    } else if (kind == 0x80 || kind == 0x90) {
      // Ends only the oldest matching note, so a key struck twice needs two releases.
      for (size_t j = 0; j < sounding.size(); ++j)
        if (sounding[j].channel == c && sounding[j].key == d[0]) {
          sounding.erase(sounding.begin() + j);
          break;
        }
    }
  }
  return out;
}

bool SamePitches(std::vector<SoundingPitch> a, std::vector<SoundingPitch> b, double tolerance,
                 std::string* why) {
  for (auto* v : {&a, &b}) {
    // Cleared before the sort, so that order depends on tick and pitch alone.
    for (SoundingPitch& p : *v) p.channel = 0, p.key = 0;
    std::sort(v->begin(), v->end());
  }
  // Runs to the longer list's end, so a surplus entry counts as a difference.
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
