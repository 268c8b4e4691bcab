// Emscripten's own SDL 1.2 reads none of the variables the desktop's take,
// and the page has one display, the canvas.
#include "library_defaults.h"

SdlStack loadedSdlStack()
{
    return SdlStack::classic;
}

void setLibraryDefaults() {}

bool waylandAsked()
{
    return false;
}
