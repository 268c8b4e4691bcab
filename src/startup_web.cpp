// The browser has no signals and no descriptors to open; a crash ends the
// program's run with an abort the page reports.
#include "startup.h"

void endCrashesWithFailure() {}

void openStandardDescriptors() {}

void keepStartupSignals() {}

void restoreStartupSignals() {}
