// The action log: the line a run prints for every action the engine runs,
// "\n  Action: #<instrument + 1> : <name>". ActionLogListener prints it for
// a performance.
#pragma once

#include <ostream>
#include <string>

#include "engine/performance.h"

namespace kvar {

class ActionLog {
 public:
  explicit ActionLog(std::ostream& out) : out_(&out) {}

  // Writes the entry of one action in one write.
  void write(int instrument, const char* name);
  // Entries written so far.
  int lines() const { return lines_; }
  // Later entries go to out.
  void redirect(std::ostream& out) { out_ = &out; }

 private:
  std::ostream* out_;
  // An adaptive tuning logs an action at nearly every chord of a score, so
  // the entry is put together in one buffer that keeps its storage.
  std::string entry_;
  int lines_ = 0;
};

// The run's action log as one more listener of a performance: it hears the
// actions executed and nothing of the notes.
class ActionLogListener : public PerformanceListener {
 public:
  explicit ActionLogListener(std::ostream& out) : log_(out) {}
  void note_started(ScoreTime, NoteId, int, int, Pitch) override {}
  void note_retuned(ScoreTime, NoteId, Pitch) override {}
  void note_ended(ScoreTime, NoteId) override {}
  bool hears_notes() const override { return false; }
  void action_executed(ScoreTime, int instrument, const std::string& name) override {
    log_.write(instrument, name.c_str());
  }

 private:
  ActionLog log_;
};

}  // namespace kvar
