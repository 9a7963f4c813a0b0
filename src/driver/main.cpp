// The kvar executable.
#include "driver/kvar_main.h"

int main(int argc, char** argv) { return kvar::KvarMain(argc, argv, kvar::AfterRun::ProcessEnds); }
