// The conversion run: reads the score, plays it in time order through the
// compiled retuning logic and saves the retuned score.
#pragma once

#include <ostream>
#include <string>

#include "compiler/retuning_tables.h"
#include "driver/command_line.h"
#include "driver/message_catalogue.h"

namespace kvar {

class Engine;
class GisReadArtHead;
class GisToken;
class OutGis;
class OutMidi;

// Module state of the run, set up by ConversionRun and kept until the
// program ends.
extern OutGis* Write;             // the output device of the score
extern GisReadArtHead* RHead;     // anchor of the list of active read heads
extern GisToken* GisFile;         // root of the parsed input score

// What the run plays from beside the compiled tables.
struct ConversionTuning {
  // When set, every instrument starts in this tone system instead of the
  // neutral one (a Scala scale named as the tuning file).
  const ToneSystem* Start = nullptr;
  // When set, the table of every tone system an instrument switches to is
  // printed here (/table). TablesShareEcho: it is the message stream, whose
  // action log leaves its line open.
  std::ostream* Tables = nullptr;
  bool TablesShareEcho = false;
};

// Runs the conversion for the arguments of line through the retuning tables
// of the compiled tuning file, printing its progress in the catalogue's
// language, and returns the exit code: ExitDone, ExitScoreError or
// ExitWriteFailed.
int ConversionRun(const CommandLine& line, const RetuningTables& retuning, const MessageCatalogue& messages,
                  const ConversionTuning& tuning = ConversionTuning());

// The token handler of the time walk: turn 0 when h's current token begins,
// 1 when a note's sounding part ends, 2 when a note's whole duration or a
// sequence or segment ends. Notes are played on engine; midi, if any, hears
// when a note's articulated part ends and the tokens that are not notes.
void ProceedKlg(Engine& engine, OutMidi* midi, GisReadArtHead* h, char turn);

// Applies the first name and value of a \klangor tag whose first positional
// parameter is para (named ones, of the wider GUIDO syntax, are skipped):
// "key" plays a key string on engine, "box" or "instrument" selects the
// voice's instrument.
void KlangorTag(Engine& engine, GisReadArtHead* h, GisToken* para);

// Types keys on instrument box of engine, as on a computer keyboard; a key
// after "&" reaches only the instructions of the active logic.
void KeyboardIn(Engine& engine, int box, const std::string& keys);

}  // namespace kvar
