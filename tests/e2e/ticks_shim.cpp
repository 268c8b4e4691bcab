// Loaded with LD_PRELOAD: SDL_GetTicks reads STRIPVIEW_TICKS_BEFORE_WRAP
// milliseconds short of 2^32 when SDL starts, so that the 32-bit millisecond
// counter wraps that long into the run, as after 49.7 days of play; and each
// blit takes STRIPVIEW_SLOW_BLIT_MS milliseconds longer, as on a machine that
// draws slowly, so that a pass spends most of its time drawing.
#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>

extern "C" Uint32 SDL_GetTicks()
{
    using Ticks = Uint32 (*)();
    static const auto real = reinterpret_cast<Ticks>(dlsym(RTLD_NEXT, "SDL_GetTicks"));
    static const char *before = std::getenv("STRIPVIEW_TICKS_BEFORE_WRAP");
    static const Uint32 offset = 0u - static_cast<Uint32>(before ? std::atol(before) : 0);
    return real() + offset;
}

extern "C" int SDL_UpperBlit(SDL_Surface *source, SDL_Rect *from, SDL_Surface *target, SDL_Rect *to)
{
    using Blit = int (*)(SDL_Surface *, SDL_Rect *, SDL_Surface *, SDL_Rect *);
    static const auto real = reinterpret_cast<Blit>(dlsym(RTLD_NEXT, "SDL_UpperBlit"));
    static const char *slow = std::getenv("STRIPVIEW_SLOW_BLIT_MS");
    if (slow) {
        const long ms = std::atol(slow);
        timespec pause = {ms / 1000, ms % 1000 * 1000000};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    return real(source, from, target, to);
}
