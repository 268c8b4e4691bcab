// The canvas: the window, the background picture of one frame's size and the
// two tiles the checkerboard is painted from.
#pragma once

#include <SDL.h>
#include <cstdint>
#include <string>

// Side of a checkerboard cell, in pixels.
constexpr int cellSize = 8;

// The tallest strip: a rectangle holds y in 16 signed bits.
constexpr int maxStripHeight = 32767;

extern SDL_Surface *screen;
extern SDL_Surface *background;
extern SDL_Surface *lightTile;
extern SDL_Surface *darkTile;

// Opens the window one frame in size, makes the background and the tiles and
// paints the background black. Returns "" when all four surfaces exist, else
// what could not be made, e.g. "Cannot open a 20x20 window: <SDL's reason>".
std::string createCanvas(SDL_Surface *strip, int32_t frameCount);

// True when the checkerboard cell holding pixel (x, y) is light.
bool isLightCell(int x, int y);

// Fill the whole background black.
void fillBlack();

// Fill the whole background white.
void fillWhite();

// Paint the whole background as a grey checkerboard, light cell at the top left.
void fillChecker();
