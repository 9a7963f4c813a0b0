// The run-time protocol: reports that describe an instrument's tone system
// and sounding keys in words, collected line by line in one text buffer from
// which a caller can take them. Nothing in the translation requests them; it
// is a tool for diagnosis and its tests.
#pragma once

#include <string>

namespace kvar {

class Engine;

class RuntimeReport {
 public:
  // The lines of the current report, separated by line breaks (none after
  // the last), and their count. Each report replaces the previous one.
  std::string text;
  int lines = 0;

  void begin();
  // Adds one line.
  void line(const std::string& message);
  // Formats like printf and adds the result as one line.
  void format(const char* formatstring, ...) __attribute__((format(printf, 2, 3)));
  void end();

  // Reports about instrument instr (0..15) of engine; another number gives
  // an empty report.
  void tone_system(const Engine& engine, int instr);           // anchor, width, period, tones
  void sounding_frequencies(const Engine& engine, int instr);  // frequencies of the sounding keys
  void tone_relations(const Engine& engine, int instr);  // tones relative to the first sounding one
  void sounding_intervals(const Engine& engine,
                          int instr);  // intervals between successive sounding keys
};

}  // namespace kvar
