// Loaded with LD_PRELOAD by the tests: reports each SDL_Flip of the program
// on the descriptor that STRIPVIEW_FLIP_FD names, one line each,
// "NANOSECONDS R G B": when it was called (CLOCK_MONOTONIC, the tests'
// steady clock) and the colour at the centre of the picture it shows. So the
// tests see what the program does from the program itself, whatever the
// kernel, the architecture or the load on the machine. Built without
// sanitizers; a full pipe drops lines rather than hold the program up.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

// The descriptor to report on, or -1; looked up at the first flip.
static int reportFd()
{
    static int fd = -2;
    if (fd == -2) {
        const char *named = std::getenv("STRIPVIEW_FLIP_FD");
        fd = named ? std::atoi(named) : -1;
        if (fd >= 0)
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return fd;
}

// The colour of the surface's centre pixel.
static void centreColour(SDL_Surface *surface, Uint8 &r, Uint8 &g, Uint8 &b)
{
    r = g = b = 0;
    if (!surface || !surface->pixels || surface->w < 1 || surface->h < 1)
        return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return;
    const int bytes = surface->format->BytesPerPixel;
    const auto *at = static_cast<const Uint8 *>(surface->pixels) +
                     static_cast<std::ptrdiff_t>(surface->h / 2) * surface->pitch +
                     static_cast<std::ptrdiff_t>(surface->w / 2) * bytes;
    Uint32 pixel = 0;
    std::memcpy(&pixel, at, static_cast<std::size_t>(bytes) < sizeof pixel ? bytes : sizeof pixel);
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
}

extern "C" int SDL_Flip(SDL_Surface *screen)
{
    using FlipFunction = int (*)(SDL_Surface *);
    static const auto real = reinterpret_cast<FlipFunction>(dlsym(RTLD_NEXT, "SDL_Flip"));
    const int fd = reportFd();
    if (fd >= 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        Uint8 r = 0, g = 0, b = 0;
        centreColour(screen, r, g, b);
        char line[64];
        const int n =
            std::snprintf(line, sizeof line, "%lld %d %d %d\n",
                          static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, r, g, b);
        if (n > 0)
            (void)!write(fd, line, static_cast<std::size_t>(n));
    }
    return real(screen);
}
