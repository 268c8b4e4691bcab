#include "canvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sys/stat.h>

SDL_Surface *screen = nullptr;
SDL_Surface *background = nullptr;
SDL_Surface *lightTile = nullptr;
SDL_Surface *darkTile = nullptr;

// The background and the tiles: 32 bits per pixel, red in the lowest byte, alpha in the highest.
static SDL_Surface *createCanvasSurface(int width, int height)
{
    SDL_Surface *surface = SDL_CreateRGBSurface(SDL_HWSURFACE, width, height, 32, 0x000000FF,
                                                0x0000FF00, 0x00FF0000, 0xFF000000);
    // Their pixels are all opaque, yet with the alpha mask SDL would blend
    // them as per-pixel-alpha sources, and the classic SDL 1.2's blender
    // keeps about 1/256 of what lay underneath: plain copies cover exactly.
    if (surface)
        SDL_SetAlpha(surface, 0, SDL_ALPHA_OPAQUE);
    return surface;
}

static std::string sizeText(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

static std::string cannotCreate(int width, int height)
{
    return "Cannot create a " + sizeText(width, height) + " surface: " + sdlReason();
}

static void fillWith(SDL_Surface *surface, Uint8 red, Uint8 green, Uint8 blue)
{
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, red, green, blue));
}

std::string createCanvas(SDL_Surface *strip, int32_t frameCount)
{
    const int frameWidth = strip->w / frameCount;
    const int height = strip->h;

    screen = SDL_SetVideoMode(frameWidth, height, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
    if (!screen)
        return "Cannot open a " + sizeText(frameWidth, height) + " window: " + sdlReason();
    background = createCanvasSurface(frameWidth, height);
    if (!background)
        return cannotCreate(frameWidth, height);
    lightTile = createCanvasSurface(cellSize, cellSize);
    if (!lightTile)
        return cannotCreate(cellSize, cellSize);
    fillWith(lightTile, 153, 153, 153);
    darkTile = createCanvasSurface(cellSize, cellSize);
    if (!darkTile)
        return cannotCreate(cellSize, cellSize);
    fillWith(darkTile, 102, 102, 102);

    fillBlack();
    return "";
}

std::string sdlReason()
{
    std::string reason = SDL_GetError();
    if (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    return reason;
}

static bool isSet(const char *variable)
{
    const char *value = std::getenv(variable);
    return value && value[0] != '\0';
}

std::string invisibleDisplay()
{
    char driver[32] = "";
    if (isSet("SDL_VIDEODRIVER") || !SDL_VideoDriverName(driver, sizeof driver))
        return "";
    // SDL 2's invisible drivers, and the classic SDL 1.2's text-mode ones,
    // which would draw every frame as escape sequences on standard output.
    static const char *const unseen[] = {"offscreen", "dummy", "caca", "aalib"};
    if (std::none_of(std::begin(unseen), std::end(unseen),
                     [&](const char *name) { return std::strcmp(driver, name) == 0; }))
        return "";
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return "no display could be reached through DISPLAY or WAYLAND_DISPLAY";
}

// Whether $XDG_RUNTIME_DIR/bus is a socket: a session bus, as systemd's user
// session and others put it there.
static bool busInRuntimeFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat bus = {};
    return runtime && stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 &&
           S_ISSOCK(bus.st_mode);
}

void setLibraryDefaults()
{
    // Under the compat SDL 1.2, SDL 2 would present every flip through OpenGL;
    // its software renderer shows the same pixels with a sixth of the memory
    // and less than half the CPU.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    // Wherever the window ends up larger than the frame (a tiling window
    // manager, full screen, a scaled Wayland output) the compat SDL 1.2
    // scales the picture, linearly by default, which smears pixel art.
    setenv("SDL12COMPAT_SCALE_METHOD", "nearest", 0);
    // On Wayland, SDL 2.26 tells the compositor the fixed size (min = max)
    // only through libdecor; without it sway and other tiling compositors
    // tile the window to the whole output and stretch the frame. libdecor
    // still asks for the compositor's own decorations where there are some.
    setenv("SDL_VIDEO_WAYLAND_PREFER_LIBDECOR", "1", 0);
    if (!isSet("SDL_VIDEODRIVER"))
        setenv("CACA_DRIVER", "null", 0);
    // SDL 2 connects to the session bus; with none named, libdbus would
    // autolaunch one for the X display that outlives the program. A bus at
    // the runtime folder's standard place is found without autolaunching.
    if (!isSet("DBUS_SESSION_BUS_ADDRESS") && !busInRuntimeFolder())
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

bool isLightCell(int x, int y)
{
    return (x / cellSize) % 2 == (y / cellSize) % 2;
}

void fillBlack()
{
    fillWith(background, 0, 0, 0);
}

void fillWhite()
{
    fillWith(background, 255, 255, 255);
}

void fillChecker()
{
    for (int y = 0; y < background->h; y += cellSize) {
        for (int x = 0; x < background->w; x += cellSize) {
            // The blit clips the cells that reach past the right or bottom edge.
            SDL_Rect cell = {static_cast<Sint16>(x), static_cast<Sint16>(y), cellSize, cellSize};
            SDL_BlitSurface(isLightCell(x, y) ? lightTile : darkTile, nullptr, background, &cell);
        }
    }
}
