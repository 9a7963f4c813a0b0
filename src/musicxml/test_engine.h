// A small engine for the MusicXML tests, so that reader and writer are
// tested without the retuning engine: every instrument plays in one of a
// few fixed tone systems (deviations in cents by pitch class) and typing a
// digit selects one, which re-pitches the notes sounding on that
// instrument, as the engine does. Tone system 9 has no tone for C sharp.
// 0 is equal temperament, 1 just, 2 E 50 cents down and the rest 10 up,
// 3 everything 30 cents up, 4 everything 70 cents up, 5 everything 70
// cents down.
// Every call is also logged as a line of text, for tests of the reader.
#pragma once

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "engine/performance.h"

namespace kvar {
namespace musicxml {

inline std::string TimeText(ScoreTime t) {
  return std::to_string(t.numerator()) + "/" + std::to_string(t.denominator());
}

class TestEngine : public PerformanceInput {
 public:
  explicit TestEngine(PerformanceListener* listener) : listener_(listener) {}

  // Deviation of pitch class pc in tone system system, in cents.
  static double Cents(int system, int pc) {
    static constexpr double kJust[12] = {0,     11.73, 3.91,  15.64,  -13.69, -1.96,
                                         -9.78, 1.96,  13.69, -15.64, 17.60,  -11.73};
    switch (system) {
      case 1:
        return kJust[pc];
      case 2:
        return pc == 4 ? -50 : 10;  // E exactly half way down, the rest 10 cents up
      case 3:
        return 30;
      case 4:
        return 70;  // every key nearer the semitone above
      case 5:
        return -70;  // every key nearer the semitone below
      default:
        return 0;
    }
  }

  void type_keys(ScoreTime time, int instrument, std::string_view keys) override {
    log_ << TimeText(time) << " keys " << instrument << " \"" << keys << "\"\n";
    for (char c : keys) {
      if (c < '0' || c > '9') continue;
      system_[instrument] = c - '0';
      for (auto& s : sounding_)
        if (s.second.first == instrument)
          listener_->note_retuned(time, s.first, PitchOf(instrument, s.second.second));
    }
  }
  void note_on(ScoreTime time, NoteId id, int instrument, int key, int velocity) override {
    log_ << TimeText(time) << " on " << id << " " << instrument << " " << key << " " << velocity
         << "\n";
    sounding_[id] = {instrument, key};
    listener_->note_started(time, id, instrument, key, PitchOf(instrument, key));
  }
  void note_off(ScoreTime time, NoteId id) override {
    log_ << TimeText(time) << " off " << id << "\n";
    if (sounding_.erase(id)) listener_->note_ended(time, id);
  }
  void midi_in(ScoreTime, ByteSpan) override {}

  Pitch PitchOf(int instrument, int key) const {
    auto s = system_.find(instrument);
    int system = s == system_.end() ? 0 : s->second;
    Pitch p;
    int pc = ((key % 12) + 12) % 12;
    if (system == 9 && pc == 1) return p;  // silent
    p.silent = false;
    p.units = static_cast<int64_t>(key) * Pitch::kUnitsPerSemitone +
              std::llround(Cents(system, pc) / 100.0 * Pitch::kUnitsPerSemitone);
    return p;
  }

  std::string Log() const { return log_.str(); }

 private:
  PerformanceListener* listener_;
  std::map<int, int> system_;                       // by instrument
  std::map<NoteId, std::pair<int, int>> sounding_;  // instrument and key
  std::ostringstream log_;
};

}  // namespace musicxml
}  // namespace kvar
