// The kvar executable. The XML library's memory functions are chosen first,
// before any document can exist (see musicxml/huge_pages.h).
#include <csignal>

#include "driver/kvar_main.h"
#include "musicxml/huge_pages.h"

int main(int argc, char** argv) {
  kvar::musicxml::UseChunkHeapForXml();
  const int code = kvar::KvarMain(argc, argv, kvar::AfterRun::ProcessEnds);
  // A run stopped by an interrupt ends as the signal would have ended it.
  if (code > kvar::ExitInterrupted && code < kvar::ExitInterrupted + NSIG) {
    const int sig = code - kvar::ExitInterrupted;
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return code;
}
