// The action log: the line a run prints for every action the engine runs,
// "\n  Action: #<instrument + 1> : <name>", as one more listener of a
// performance: it hears the actions executed and nothing of the notes.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "engine/performance.h"

namespace kvar {

class ActionLog : public PerformanceListener {
 public:
  explicit ActionLog(std::ostream& out) : out_(out) {}

  // Writes the entry of one action in one write.
  void write(int instrument, std::string_view name);

  void note_started(ScoreTime, NoteId, int, int, Pitch) override {}
  void note_retuned(ScoreTime, NoteId, Pitch) override {}
  void note_ended(ScoreTime, NoteId) override {}
  bool hears_notes() const override { return false; }
  void action_executed(ScoreTime, int instrument, std::string_view name) override {
    write(instrument, name);
  }

 private:
  std::ostream& out_;
  // An adaptive tuning logs an action at nearly every chord of a score, so
  // the entry is put together in one buffer that keeps its storage.
  std::string entry_;
};

}  // namespace kvar
