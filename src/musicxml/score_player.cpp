// The performance of a score: one event list for all parts, sorted by time,
// then by the kind of event (release, direction, grace note, strike), then
// by document order. Each part's instrument changes where its "klangor box"
// directions stand.
#include "musicxml/score_player.h"

#include <algorithm>
#include <cstring>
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

}  // namespace

void PlayScore(const Score& score, PerformanceInput* input, GraceListener* graces) {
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

  std::vector<int> instrument(score.parts.size(), 0);
  for (const Event& e : events) {
    switch (e.phase) {
      case Phase::Release:
        input->note_off(e.time, score.sounds[e.index].id);
        break;
      case Phase::Direction: {
        const Directive& d = score.directives[e.index];
        if (d.kind == Directive::Kind::Instrument) {
          instrument[d.part] = d.instrument;
        } else {
          input->type_keys(e.time, instrument[d.part], d.keys);
        }
        break;
      }
      case Phase::Grace: {
        const Sound& s = score.sounds[e.index];
        if (graces) graces->grace_note(e.time, s.id, instrument[s.part], s.key);
        break;
      }
      case Phase::Strike: {
        const Sound& s = score.sounds[e.index];
        input->note_on(e.time, s.id, instrument[s.part], s.key, kVelocity);
        break;
      }
    }
  }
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
