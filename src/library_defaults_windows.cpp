#include "library_defaults.h"
#include "messages.h"

#include <windows.h>

#include <cstdlib>
#include <string>

SdlStack loadedSdlStack()
{
    if (GetModuleHandleW(L"SDL3.dll"))
        return SdlStack::compatOnSdl3;
    return GetModuleHandleW(L"SDL2.dll") ? SdlStack::compatOnSdl2 : SdlStack::classic;
}

void setLibraryDefaults()
{
    // The zip's build loads SDL's libraries at the first call into them,
    // not before main: the decoding child, which has to load them too, has
    // started by now and loads them meanwhile (under Wine that takes each
    // process tens of milliseconds). Loaded here, what SDL.dll loads under
    // it is known, and a missing library ends the program with a line, not
    // with a crash at the first call into it or the child's refusal.
    for (const char *library : {"SDL.dll", "SDL_image.dll"})
        if (!LoadLibraryA(library))
            std::exit(
                fail(std::string("ERROR: Cannot start SDL: ") + library + " cannot be loaded!"));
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
