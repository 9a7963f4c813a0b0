// The conversion run: reads the score, plays it in time order through the
// compiled retuning logic and saves the retuned score.
#pragma once

#include <ostream>
#include <string>

#include "compiler/retuning_tables.h"
#include "driver/command_line.h"
#include "driver/message_catalogue.h"

namespace kvar {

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
  // The process ends after the run (see AfterRun): the input score's tree
  // is left to the system.
  bool ProcessEnds = false;
};

// Runs the conversion for the arguments of line through the retuning tables
// of the compiled tuning file, printing its progress to echo in the
// catalogue's language, and returns the exit code: ExitDone, ExitScoreError or
// ExitWriteFailed.
int ConversionRun(const CommandLine& line, const RetuningTables& retuning,
                  const MessageCatalogue& messages, std::ostream& echo,
                  const ConversionTuning& tuning = ConversionTuning());

}  // namespace kvar
