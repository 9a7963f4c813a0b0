// /export=: the tone systems of the tuning written as files that
// synthesizers and other tuning programs read (Scala .scl with its .kbm,
// AnaMark .tun, Ableton .ascl, MIDI Tuning Standard bulk dumps .syx). The
// tunings module makes each file's bytes; here they are named
// (ExportFileName), checked not to replace an input of the run, and
// written through the atomic writer, with the progress and the warnings
// of what a format could not say.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "compiler/retuning_tables.h"
#include "driver/command_line.h"
#include "driver/message_catalogue.h"
#include "driver/scala_tuning.h"
#include "tunings/tuning_export.h"

namespace kvar {

class Compilation;

// The tone systems a compiled program declares, in their order, each its
// own tuning program of a bulk dump. One whose values lie beyond the pitch
// scale is told with the compiler's message and left out; false then.
bool DeclaredToneSystemExports(Compilation& compilation, const std::string& tuningFile,
                               const MessageCatalogue& messages, std::ostream& echo,
                               std::vector<ToneSystemExport>& exports);

// The tone system of a scale or tuning file named as the tuning, named
// after the file ("meantone" for scales/meantone.scl).
ToneSystemExport FileToneSystemExport(const std::string& file, const ToneSystem& tones);

// Writes every tone system in every format of line.Exports, each file
// beside the tuning file or where /out= says (ExportFileName), printing
// "Saving <file> ... OK" for each. A file that would replace an input of
// the run, that a format cannot hold or that cannot be written is told
// and left out, and the others are written all the same. True when every
// file was written.
bool WriteTuningExports(const CommandLine& line, const std::string& tuningFile,
                        const std::vector<ToneSystemExport>& exports,
                        const MessageCatalogue& messages, std::ostream& echo);

// The exports of a run: the tone system of the scale or tuning file named
// as the tuning (scale, when not null), else the tone systems the program
// compiled into `compilation` declares, written as WriteTuningExports
// does. True when every one was written.
bool ExportTuning(const CommandLine& line, Compilation& compilation, const ScalaRunTuning* scale,
                  const MessageCatalogue& messages, std::ostream& echo);

}  // namespace kvar
