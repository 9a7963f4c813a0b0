// The run for a MIDI file as the score: read it, play it through the
// engine and write the retuned MIDI file beside it, with the outputs of
// the output stage.
#pragma once

#include <ostream>
#include <string>

#include "compiler/retuning_tables.h"
#include "driver/command_line.h"
#include "driver/message_catalogue.h"
#include "driver/output_stage.h"

namespace kvar {

// The file to read when the score argument names a MIDI file: one that
// begins with "MThd", whatever its name, as typed or with the score's
// default extension. False for anything else (a GUIDO score, a missing file).
bool FindMidiScore(const std::string& typed, std::string& path);

// Plays the MIDI file path through the compiled tables retuning (every
// instrument starts in tuning.Start when it is set) and writes its
// results, printing its progress; returns ExitDone, ExitScoreError (the
// file was refused; nothing was written) or ExitWriteFailed (an output
// could not be written or rendered).
int MidiRun(const CommandLine& line, const std::string& path, const RetuningTables& retuning,
            const MessageCatalogue& messages, std::ostream& echo, const ConversionTuning& tuning);

}  // namespace kvar
