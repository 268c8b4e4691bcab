// The floor: only the SDL work that stripview is specified to do, and
// nothing else (no configuration file, no checks, no trial decode), so that
// the benchmark can tell what the program adds to it. Escape ends it.
// Usage: floor STRIP FRAMES
#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    // The same presentation as stripview's under the compat SDL 1.2 on X11,
    // where the benchmark plays: the software renderer, and no OpenGL
    // library for sdl12-compat 1.2.70 and later to load for the window.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_OPENGL_LIBRARY", "/dev/null", 0);
    SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
    SDL_Surface *strip = IMG_Load(argv[1]);
    if (!strip)
        return 1;
    const int frames = std::atoi(argv[2]);
    const int width = strip->w / frames;
    SDL_Surface *screen = SDL_SetVideoMode(width, strip->h, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
    SDL_Surface *background = SDL_CreateRGBSurface(SDL_HWSURFACE, width, strip->h, 32, 0x000000FF,
                                                   0x0000FF00, 0x00FF0000, 0xFF000000);
    SDL_FillRect(background, nullptr, SDL_MapRGB(background->format, 0, 0, 0));
    int current = 0;
    for (bool quit = false; !quit;) {
        const Uint32 start = SDL_GetTicks();
        SDL_Event event;
        while (SDL_PollEvent(&event))
            quit = quit || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE);
        SDL_Rect origin = {0, 0, 0, 0};
        SDL_BlitSurface(background, nullptr, screen, &origin);
        SDL_Rect source = {static_cast<Sint16>(current * width), 0, static_cast<Uint16>(width),
                           static_cast<Uint16>(strip->h)};
        origin = {0, 0, 0, 0};
        SDL_BlitSurface(strip, &source, screen, &origin);
        current = (current + 1) % frames;
        const Uint32 elapsed = SDL_GetTicks() - start;
        if (elapsed < 33)
            SDL_Delay(33 - elapsed);
        SDL_Flip(screen);
    }
    SDL_Quit();
    return 0;
}
