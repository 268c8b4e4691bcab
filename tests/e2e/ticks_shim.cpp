// Loaded with LD_PRELOAD: SDL_GetTicks reads STRIPVIEW_TICKS_BEFORE_WRAP
// milliseconds short of 2^32 when SDL starts, so that the 32-bit millisecond
// counter wraps that long into the run, as after 49.7 days of play.
#include <SDL.h>

#include <cstdlib>
#include <dlfcn.h>

extern "C" Uint32 SDL_GetTicks()
{
    using Ticks = Uint32 (*)();
    static const auto real = reinterpret_cast<Ticks>(dlsym(RTLD_NEXT, "SDL_GetTicks"));
    static const char *before = std::getenv("STRIPVIEW_TICKS_BEFORE_WRAP");
    static const Uint32 offset = 0u - static_cast<Uint32>(before ? std::atol(before) : 0);
    return real() + offset;
}
