#include "canvas.h"

#include "sdl_state.h"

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
