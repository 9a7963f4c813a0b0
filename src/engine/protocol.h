// The run-time protocol: reports that describe an instrument's tone system
// and sounding keys in words, collected line by line in one text buffer from
// which a caller can take them. Nothing in the translation requests them.
#pragma once

#include <string>

namespace kvar {

// The lines of the current report, separated by line breaks (none after the
// last), and their count. Changed only by the operations below; each report
// replaces the previous one.
extern std::string protokoll_string;
extern int protokoll_ausgabezeile;

void init_laufzeit_protokoll();
// Adds one line.
void laufzeit_message(const std::string& Meldung);
// Formats like printf and adds the result as one line.
void laufzeit_protokoll(const char* formatstring, ...) __attribute__((format(printf, 1, 2)));
void exit_laufzeit_protokoll();

// Reports about instrument instr (0..15); another number gives an empty report.
void protokoll_aktuelles_tonsystem(int instr);   // anchor, width, period, tones
void protokoll_liegende_frequenzen(int instr);   // frequencies of the sounding keys
void protokoll_aktuelle_relationen(int instr);   // tones relative to the first sounding one
void protokoll_liegende_relationen(int instr);   // intervals between successive sounding keys

}  // namespace kvar
