// The conversion run: reads the score, plays it in time order through the
// compiled retuning logic and saves the retuned score, with the outputs of
// the output stage.
#pragma once

#include <ostream>
#include <string>

#include "compiler/retuning_tables.h"
#include "driver/command_line.h"
#include "driver/message_catalogue.h"
#include "driver/output_stage.h"

namespace kvar {

// Runs the conversion for the arguments of line through the retuning tables
// of the compiled tuning file, printing its progress to echo in the
// catalogue's language, and returns the exit code: ExitDone, ExitScoreError or
// ExitWriteFailed. A MIDI file as the score goes to MidiRun, a MusicXML
// score to MusicXmlRun; any other is read as GUIDO.
int ConversionRun(const CommandLine& line, const RetuningTables& retuning,
                  const MessageCatalogue& messages, std::ostream& echo,
                  const ConversionTuning& tuning = ConversionTuning());

}  // namespace kvar
