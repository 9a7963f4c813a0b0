// The timeline of every note's pitch, kept by NoteId in a vector (readers
// number their notes densely from 0), and the pitches in force per
// instrument for grace notes.
#include "musicxml/retuning_record.h"

#include <cstdlib>

namespace kvar {
namespace musicxml {

namespace {

// Two pitches within a millionth of a semitone are the same: retunings
// that return to a pitch leave the fixed-point value that far off, and a
// note should not be split for it.
bool SamePitch(const Pitch& a, const Pitch& b) {
  if (a.silent || b.silent) return a.silent == b.silent;
  int64_t d = a.units - b.units;
  return (d < 0 ? -d : d) * 1000000 < Pitch::kUnitsPerSemitone;
}

}  // namespace

void RetuningRecord::Note::Start(PitchChange change) {
  started = true;
  first = change;
  more.clear();
}

void RetuningRecord::Note::Add(PitchChange change) {
  if (more.empty()) more.push_back(first);
  more.push_back(change);
}

void RetuningRecord::Note::DropLast() {
  more.pop_back();
  if (more.size() == 1) {
    first = more.front();
    more.clear();
  }
}

RetuningRecord::Note& RetuningRecord::At(NoteId id) {
  if (id >= notes_.size()) notes_.resize(static_cast<size_t>(id) + 1);
  return notes_[id];
}

void RetuningRecord::Remember(int instrument, int key, Pitch pitch) {
  if (!pitch.silent && !pitch_in_force_) in_force_[instrument].pitches[key] = pitch;
}

void RetuningRecord::note_started(ScoreTime time, NoteId id, int instrument, int key, Pitch pitch) {
  Note& n = At(id);
  n.instrument = instrument;
  n.key = key;
  n.Start(PitchChange{time, pitch});
  Remember(instrument, key, pitch);
}

void RetuningRecord::note_retuned(ScoreTime time, NoteId id, Pitch pitch) {
  if (id >= notes_.size() || !notes_[id].started) return;
  Note& n = notes_[id];
  if (!pitch_in_force_) {
    InForce& force = in_force_[n.instrument];
    if (time > force.since) {
      // A new tone system: what ended notes had is no longer in force.
      force.since = time;
      force.pitches.clear();
    }
    Remember(n.instrument, n.key, pitch);
  }
  PitchChange& last = n.Last();
  if (last.time == time) {
    last.pitch = pitch;
    if (n.more.size() > 1 && SamePitch(n.more[n.more.size() - 2].pitch, pitch)) n.DropLast();
  } else if (!SamePitch(last.pitch, pitch)) {
    n.Add(PitchChange{time, pitch});
  }
}

void RetuningRecord::note_ended(ScoreTime, NoteId) {}

void RetuningRecord::tone_system_changed(ScoreTime time, int instrument, const ToneSystem&) {
  if (pitch_in_force_) return;
  InForce& force = in_force_[instrument];
  force.since = time;
  force.pitches.clear();
}

void RetuningRecord::grace_note(ScoreTime time, NoteId id, int instrument, int key) {
  Pitch pitch;
  pitch.silent = false;
  pitch.units = static_cast<int64_t>(key) * Pitch::kUnitsPerSemitone;
  auto force = in_force_.find(instrument);
  if (pitch_in_force_) {
    pitch = pitch_in_force_(instrument, key);
  } else if (force != in_force_.end()) {
    auto same = force->second.pitches.find(key);
    if (same != force->second.pitches.end()) {
      pitch = same->second;
    } else {
      // The nearest key of the same pitch class, moved by whole octaves.
      // Of two as near, the lower, so that the choice does not depend on
      // the order of the map.
      int best = -1, bestKey = 0;
      for (const auto& kp : force->second.pitches) {
        int d = kp.first - key;
        if (d % 12 != 0) continue;
        if (best < 0 || std::abs(d) < best || (std::abs(d) == best && kp.first < bestKey)) {
          best = std::abs(d);
          bestKey = kp.first;
          pitch = kp.second;
          pitch.units -= static_cast<int64_t>(d) * Pitch::kUnitsPerSemitone;
        }
      }
    }
  }
  Note& n = At(id);
  n.instrument = instrument;
  n.key = key;
  n.Start(PitchChange{time, pitch});
}

PitchChanges RetuningRecord::Changes(NoteId id) const {
  if (id >= notes_.size()) return PitchChanges(nullptr, 0);
  const Note& n = notes_[id];
  return n.more.empty() ? PitchChanges(&n.first, n.started ? 1 : 0)
                        : PitchChanges(n.more.data(), n.more.size());
}

Pitch RetuningRecord::PitchAt(NoteId id, ScoreTime time) const {
  const PitchChanges changes = Changes(id);
  Pitch pitch;
  for (const PitchChange& c : changes) {
    if (c.time > time) break;
    pitch = c.pitch;
  }
  return pitch;
}

}  // namespace musicxml
}  // namespace kvar
