// Scala files as tunings: a scale named as the tuning file (kvar
// meantone.scl score), and the tone systems a Klangor program takes from
// Scala files (NAME = SCALA <file.scl> [KBM <file.kbm>]). Both read the
// files with the Scala module and make tone systems of them through the
// table generator's conversion. An Ableton scale (.ascl) stands where a
// .scl does and is read with its @ABL reference pitch; an AnaMark tuning
// (.tun) stands there too (NAME = TUN <file.tun> in a program) and is read
// by the tunings module. The file's extension decides.
#pragma once

#include <string>
#include <vector>

#include "compiler/retuning_tables.h"
#include "driver/message_catalogue.h"

namespace kvar {

class Compilation;

// Whether a file named as the tuning is a scale or tuning file rather than
// a Klangor program: its name ends in .scl, .ascl or .tun (in any case).
bool IsTuningFileName(const std::string& file);

// A scale read as the tuning of a whole run.
struct ScalaRunTuning {
  ToneSystem toneSystem{};
  std::string title;  // "meantone.scl, mapping meantone.kbm" for the tables
};

// Reads the scale file and its mapping: mappingFile when not empty (the
// /kbm= option), else the .kbm of the same name beside the scale when there
// is one, else degree 0 on key 60 at its tempered pitch (261.6256 Hz). An
// .ascl takes no mapping from beside it: without /kbm= its @ABL reference
// pitch, if it has one, tunes the default mapping. A .tun tunes every key
// itself (/kbm= is ignored, with a warning). Prints the progress to
// echo as a compile does ("Scala reading file: ...", the mapping and the
// places, "Translation successful !"), and on failure "Translation
// interrupted !" with the message, in the catalogue's language. True on
// success; the run then plays through empty retuning tables, so that no
// logic plays.
bool ScalaCompile(const std::string& scaleFile, const std::string& mappingFile,
                  ScalaRunTuning& tuning, const MessageCatalogue& messages, std::ostream& echo);

// Reads the Scala files of every tone system of the program compiled into
// `compilation` that names them, relative to the folder of tuningFile unless absolute, and
// fills in their tuning. Each file is added to filesRead before it is
// read, so that the list names every file the run has read or tried to,
// for the checks that no output replaces an input. A file that cannot be
// read or is refused is a compiler error (CompilerError, the Scala message
// in fatal_message).
void ReadScalaToneSystems(Compilation& compilation, const std::string& tuningFile,
                          std::vector<std::string>& filesRead);

}  // namespace kvar
