// `kvar tuning /live [keys] [/from=PORT] [/to=PORT] [/record=FILE.mid]
// [/bend]`: the live run of the kvar program, which its main() hands to
// KvarMain (driver/kvar_main.h) where JACK was found at build time. It
// takes the compiled tables (or a Scala scale's tone system) from the
// driver, makes the performance through the output stage like every run,
// with the live writer as its one listener, and plays it through the JACK
// client until a signal ends it or the server goes (RunLive). The actions
// are logged on the run's own thread from the callback's notices, and
// only where no status line is drawn (no terminal); on a terminal the
// status line shows the active logic of instrument 0, the last action and
// the anchor's deviation in cents.
#pragma once

#include "driver/kvar_main.h"

namespace kvar {
namespace live {

// The exit code: 0 when a signal ended the run and its recording (if any)
// was saved, ExitLive (6) for no server, a port missing, or the server
// gone, ExitWriteFailed (4) when only the recording could not be written.
int RunLiveCommand(const LiveRunInput& input);

}  // namespace live
}  // namespace kvar
