#include "library_defaults.h"

#include <windows.h>

#include <cstdlib>

SdlStack loadedSdlStack()
{
    if (GetModuleHandleW(L"SDL3.dll"))
        return SdlStack::compatOnSdl3;
    return GetModuleHandleW(L"SDL2.dll") ? SdlStack::compatOnSdl2 : SdlStack::classic;
}

void setLibraryDefaults()
{
    StartupFacts facts;
    facts.stack = loadedSdlStack();
    facts.target = expectedVideoTarget(facts.stack, std::getenv("SDL_VIDEODRIVER"), false, false);
    facts.videoDriverNamed = isSet("SDL_VIDEODRIVER");
    facts.openGlAsked =
        asksForOpenGl(std::getenv("SDL_RENDER_DRIVER"), std::getenv("SDL_FRAMEBUFFER_ACCELERATION"),
                      std::getenv("SDL_OPENGL_LIBRARY"));
    // SDL on Windows knows no D-Bus.
    facts.sessionBusFound = true;
    // _putenv_s sets the process's environment too, which SDL reads.
    for (const LibraryDefault &variable : libraryDefaults(facts))
        if (!isSet(variable.name))
            _putenv_s(variable.name, variable.value.c_str());
}

// Windows has no Wayland.
bool waylandAsked()
{
    return false;
}
