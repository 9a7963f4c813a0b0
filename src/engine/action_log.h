// The action log: the line a run prints for every action the engine runs,
// "\n  Action: #<instrument + 1> : <name>". A listener that prints the log
// hands each action_run report to an ActionLog.
#pragma once

#include <ostream>
#include <string>

namespace kvar {

class ActionLog {
 public:
  explicit ActionLog(std::ostream& out) : out_(&out) {}

  // Writes the entry of one action in one write.
  void write(int instrument, const char* name);
  // Writes an entry of free text, "\n  Action: <text>".
  void write_text(const std::string& text);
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

}  // namespace kvar
