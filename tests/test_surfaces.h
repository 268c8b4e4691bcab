// Helpers the tests share: colours, strips made in memory, pixel read-back.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>

struct Rgba {
    int r, g, b, a;
};

// A strip in the canvas format whose pixel (x, y) is pixel(x, y).
SDL_Surface *makeStrip(int width, int height, const std::function<Rgba(int, int)> &pixel);

// The colour of pixel (x, y), whatever the surface's format.
Rgba pixelAt(SDL_Surface *surface, int x, int y);

// "" when every pixel of surface is within 1 per channel (red, green, blue) of
// expected(x, y); else a description of the first that is not.
std::string compareImage(SDL_Surface *surface, const std::function<Rgba(int, int)> &expected);

// A fresh empty folder under the system's temporary folder.
std::string makeTempDir();

// Writes bytes to path, replacing what was there.
void writeFile(const std::string &path, const std::string &bytes);
