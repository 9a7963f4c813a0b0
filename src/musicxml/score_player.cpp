// The performance of a score: one event list for all parts, sorted by time,
// then by the kind of event (release, direction, grace note, strike), then
// by document order. Each part's instrument changes where its "klangor box"
// directions stand. The times are counted in ticks of one common
// denominator where that fits 64 bits (every score but a contrived one),
// as fractions otherwise.
#include "musicxml/score_player.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <tuple>

namespace kvar {
namespace musicxml {

namespace {

enum class Phase { Release = 0, Direction = 1, Grace = 2, Strike = 3 };

struct Event {
  ScoreTime time;
  Phase phase;
  size_t order;
  size_t index;  // into sounds or directives
  bool operator<(const Event& e) const {
    return std::tie(time, phase, order) < std::tie(e.time, e.phase, e.order);
  }
};

// An event whose time is a whole number of ticks, one common denominator's
// parts, with its phase and order in one number: the sort compares two
// integers instead of two fractions (a product of 128 bits each). The time
// itself is the sound's or the direction's.
struct TickedEvent {
  int64_t tick;
  uint64_t rank;  // the phase in the top two bits, the order below
  size_t index;
  bool operator<(const TickedEvent& e) const {
    return tick < e.tick || (tick == e.tick && rank < e.rank);
  }
};

constexpr int kPhaseShift = 62;

// The least common denominator of times, while it fits 64 bits.
class CommonDenominator {
 public:
  bool Add(const ScoreTime& t) {
    const int64_t d = t.denominator();
    if (!fits_ || denominator_ % d == 0) return fits_;
    __int128 lcm = static_cast<__int128>(denominator_ / std::gcd(denominator_, d)) * d;
    if (lcm > INT64_MAX) return fits_ = false;
    denominator_ = static_cast<int64_t>(lcm);
    return true;
  }
  // t in ticks; false when that does not fit 64 bits.
  bool Ticks(const ScoreTime& t, int64_t* ticks) const {
    __int128 n = static_cast<__int128>(t.numerator()) * (denominator_ / t.denominator());
    if (n > INT64_MAX || n < INT64_MIN) return false;
    *ticks = static_cast<int64_t>(n);
    return true;
  }

 private:
  int64_t denominator_ = 1;
  bool fits_ = true;
};

// Plays the events, each on its part's instrument in force.
class Performer {
 public:
  Performer(const Score& score, PerformanceInput* input, GraceListener* graces)
      : score_(score), input_(*input), graces_(graces), instrument_(score.parts.size(), 0) {}

  void Play(Phase phase, size_t index, const ScoreTime& time) {
    switch (phase) {
      case Phase::Release:
        input_.note_off(time, score_.sounds[index].id);
        break;
      case Phase::Direction: {
        const Directive& d = score_.directives[index];
        if (d.kind == Directive::Kind::Instrument) {
          instrument_[d.part] = d.instrument;
        } else {
          input_.type_keys(time, instrument_[d.part], d.keys);
        }
        break;
      }
      case Phase::Grace: {
        const Sound& s = score_.sounds[index];
        if (graces_) graces_->grace_note(time, s.id, instrument_[s.part], s.key);
        break;
      }
      case Phase::Strike: {
        const Sound& s = score_.sounds[index];
        input_.note_on(time, s.id, instrument_[s.part], s.key, kVelocity);
        break;
      }
    }
  }

 private:
  const Score& score_;
  PerformanceInput& input_;
  GraceListener* graces_;
  std::vector<int> instrument_;
};

// The time of the event of phase on the sound or direction index.
const ScoreTime& TimeOf(const Score& score, Phase phase, size_t index) {
  switch (phase) {
    case Phase::Release:
      return score.sounds[index].end;
    case Phase::Direction:
      return score.directives[index].time;
    default:
      return score.sounds[index].onset;
  }
}

// The events in ticks, sorted; false (and nothing played) when a time or
// an order does not fit.
bool PlayInTicks(const Score& score, Performer* performer) {
  CommonDenominator common;
  for (const Sound& s : score.sounds)
    if (!common.Add(s.onset) || !common.Add(s.end)) return false;
  for (const Directive& d : score.directives)
    if (!common.Add(d.time)) return false;
  HugeVector<TickedEvent> events;
  events.reserve(2 * score.sounds.size() + score.directives.size());
  auto add = [&](const ScoreTime& time, Phase phase, size_t order, size_t index) {
    int64_t tick;
    if (order >> kPhaseShift != 0 || !common.Ticks(time, &tick)) return false;
    events.push_back({tick, static_cast<uint64_t>(phase) << kPhaseShift | order, index});
    return true;
  };
  for (size_t i = 0; i < score.sounds.size(); ++i) {
    const Sound& s = score.sounds[i];
    size_t order = score.note_order[s.elements.front()];
    if (s.grace) {
      if (!add(s.onset, Phase::Grace, order, i)) return false;
    } else if (!add(s.onset, Phase::Strike, order, i) || !add(s.end, Phase::Release, order, i)) {
      return false;
    }
  }
  for (size_t i = 0; i < score.directives.size(); ++i)
    if (!add(score.directives[i].time, Phase::Direction, score.directives[i].order, i))
      return false;
  std::sort(events.begin(), events.end());
  for (const TickedEvent& e : events) {
    const Phase phase = static_cast<Phase>(e.rank >> kPhaseShift);
    performer->Play(phase, e.index, TimeOf(score, phase, e.index));
  }
  return true;
}

}  // namespace

void PlayScore(const Score& score, PerformanceInput* input, GraceListener* graces) {
  Performer performer(score, input, graces);
  if (PlayInTicks(score, &performer)) return;
  // Times too fine for one denominator of 64 bits: sorted as fractions.
  HugeVector<Event> events;
  events.reserve(2 * score.sounds.size() + score.directives.size());
  for (size_t i = 0; i < score.sounds.size(); ++i) {
    const Sound& s = score.sounds[i];
    size_t order = score.note_order[s.elements.front()];
    if (s.grace) {
      events.push_back({s.onset, Phase::Grace, order, i});
    } else {
      events.push_back({s.onset, Phase::Strike, order, i});
      events.push_back({s.end, Phase::Release, order, i});
    }
  }
  for (size_t i = 0; i < score.directives.size(); ++i)
    events.push_back({score.directives[i].time, Phase::Direction, score.directives[i].order, i});
  std::sort(events.begin(), events.end());
  for (const Event& e : events) performer.Play(e.phase, e.index, e.time);
}

ScoreTime ArticulatedEnd(const Score& score, const Sound& sound) {
  ScoreTime share(4, 5);
  if (!sound.elements.empty()) {
    pugi::xml_node notations = score.notes[sound.elements.front()].node.child("notations");
    for (pugi::xml_node articulations : notations.children("articulations")) {
      for (pugi::xml_node a : articulations.children()) {
        const char* name = a.name();
        if (strcmp(name, "staccato") == 0 || strcmp(name, "staccatissimo") == 0 ||
            strcmp(name, "spiccato") == 0)
          share = ScoreTime(3, 5);
        else if (strcmp(name, "tenuto") == 0 || strcmp(name, "detached-legato") == 0)
          share = ScoreTime(9, 10);
      }
    }
  }
  try {
    return sound.onset + (sound.end - sound.onset) * share;
  } catch (const std::overflow_error&) {
    return sound.end;  // a time past 64 bits: the note sounds to its end
  }
}

}  // namespace musicxml
}  // namespace kvar
