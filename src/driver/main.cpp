// The kvar executable. The XML library's memory functions are chosen first,
// before any document can exist (see musicxml/huge_pages.h).
#include "driver/kvar_main.h"
#include "musicxml/huge_pages.h"

int main(int argc, char** argv) {
  kvar::musicxml::UseChunkHeapForXml();
  return kvar::KvarMain(argc, argv, kvar::AfterRun::ProcessEnds);
}
