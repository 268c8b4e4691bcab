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

// A picture as a function of the position.
using Picture = std::function<Rgba(int x, int y)>;

// True when a and b differ by at most tolerance in red, green and blue.
bool nearColour(Rgba a, Rgba b, int tolerance = 1);

// "" when every pixel of got is within tolerance per channel (red, green,
// blue) of expected; else a description of the first that is not. Blending
// rounds differently from one SDL to the other, hence 1; opaque pixels
// copied or filled are exact.
std::string compareImage(int width, int height, const Picture &got, const Picture &expected,
                         int tolerance = 1);

// The same for all of a surface.
std::string compareImage(SDL_Surface *surface, const Picture &expected, int tolerance = 1);

// The three backgrounds.
enum class Shown { black, white, checker };

// The background's colour at (x, y): the checkerboard has 8 x 8 cells, light at the top left.
Rgba backgroundAt(Shown shown, int x, int y);

// source blended over the opaque destination by source's alpha.
Rgba blendOver(Rgba source, Rgba destination);

// True when the tests and the program run on the classic SDL 1.2 (1.2.15);
// the compat one reports itself as 1.2.50 or later.
bool classicSdl();

// A fresh empty folder under the system's temporary folder.
std::string makeTempDir();

// Removes a folder made by makeTempDir and everything in it.
void removeTempDir(const std::string &dir);

// Writes bytes to path, replacing what was there.
void writeFile(const std::string &path, const std::string &bytes);
