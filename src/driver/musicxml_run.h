// The conversion run of a MusicXML score (.musicxml, .xml or .mxl, or any
// file whose content is one): read, played through the compiled logic,
// written back retuned beside the input as NAME.kvar.musicxml (NAME.kvar.mxl
// for a compressed score).
#pragma once

#include <string>

#include "compiler/retuning_tables.h"
#include "driver/command_line.h"
#include "driver/message_catalogue.h"
#include "driver/output_stage.h"
#include "musicxml/score.h"
#include "svg/score_picture.h"

namespace kvar {

// Whether the score file scoreName is to be read as MusicXML: by its
// extension, or by its content (a zip archive, or XML text).
bool IsMusicXmlScore(const std::string& scoreName);

// What the /svg picture of a score shows of it: a lane per part, named by
// its <part-name> (by its id when it has none), holding all its voices and
// staves, with every note the engine plays; a bar line where each measure
// starts.
svg::ScoreOutline MusicXmlOutline(const musicxml::Score& score);

// Converts the MusicXML score scoreName for the arguments of line through
// the compiled tables retuning (every instrument starts in tuning.Start
// when it is set); returns the exit code: ExitDone, ExitScoreError or
// ExitWriteFailed. The steps are told in the catalogue's language; the
// reader's own message inside a refusal or warning is English.
int MusicXmlRun(const CommandLine& line, const std::string& scoreName,
                const RetuningTables& retuning, const MessageCatalogue& messages,
                std::ostream& echo, const ConversionTuning& tuning);

}  // namespace kvar
