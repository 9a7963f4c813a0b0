// The kvar executable. The XML library's memory functions are chosen first,
// before any document can exist (see musicxml/huge_pages.h). Built with
// JACK (KVAR_LIVE, set by src/live), it plays live as well.
#include <csignal>

#include "driver/kvar_main.h"
#include "musicxml/huge_pages.h"
#ifdef KVAR_LIVE
#include "live/live_command.h"
#endif

int main(int argc, char** argv) {
  kvar::musicxml::UseChunkHeapForXml();
#ifdef KVAR_LIVE
  const int code =
      kvar::KvarMain(argc, argv, kvar::AfterRun::ProcessEnds, kvar::live::RunLiveCommand);
#else
  const int code = kvar::KvarMain(argc, argv, kvar::AfterRun::ProcessEnds);
#endif
  // A run stopped by an interrupt ends as the signal would have ended it.
  if (code > kvar::ExitInterrupted && code < kvar::ExitInterrupted + NSIG) {
    const int sig = code - kvar::ExitInterrupted;
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return code;
}
