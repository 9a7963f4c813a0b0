// The /svg pictures the driver writes: the tone systems of a tuning program
// alone (tuning.kvar.svg), drawn from the run-time tables the compile made.
#pragma once

#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/message_catalogue.h"
#include "svg/tuning_picture.h"

namespace kvar {

// Every tone system the compiled program declares, in declaration order,
// titled as the tables title them. One whose values the pitch scale cannot
// hold is left out, with the compiler's message printed to Echo.
std::vector<svg::ToneLadder> DeclaredToneLadders(const MessageCatalogue& messages);

// Writes the picture of ladders to OutputNameOf(line, tuning file,
// "kvar.svg"), telling it on Echo as a saved output is told. False, with
// the reason printed and any earlier file of that name untouched, when it
// cannot be written or would replace an input.
bool SaveTuningPicture(const CommandLine& line, const std::string& tuningFile,
                       const std::vector<svg::ToneLadder>& ladders,
                       const MessageCatalogue& messages);

}  // namespace kvar
