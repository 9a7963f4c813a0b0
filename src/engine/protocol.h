// The run-time protocol: reports that describe an instrument's tone system
// and sounding keys in words, collected line by line in one text buffer from
// which a caller can take them. Nothing in the translation requests them.
#pragma once

#include <string>

namespace kvar {

// The lines of the current report, separated by line breaks (none after the
// last), and their count. Changed only by the operations below; each report
// replaces the previous one.
extern std::string report_text;
extern int report_lines;

void begin_report();
// Adds one line.
void report_line(const std::string& Meldung);
// Formats like printf and adds the result as one line.
void report_format(const char* formatstring, ...) __attribute__((format(printf, 1, 2)));
void end_report();

// Reports about instrument instr (0..15); another number gives an empty report.
void report_tone_system(int instr);   // anchor, width, period, tones
void report_sounding_frequencies(int instr);   // frequencies of the sounding keys
void report_tone_relations(int instr);   // tones relative to the first sounding one
void report_sounding_intervals(int instr);   // intervals between successive sounding keys

}  // namespace kvar
