// The page's decoding worker (decoder_web.cpp) and what the program checks of
// what it hands back (walled_decode_web.cpp).
#pragma once

#include <SDL.h>

#include <cstdint>

// How often, at most, the worker tells the page how far it has read.
constexpr double progressIntervalMs = 50;

// The largest strip handed back: what a browser's canvas holds, 32767
// pixels on a side and 16384 x 16384 pixels in all (Chromium's and
// Firefox's limits), and one row more, for the program to refuse as too high.
constexpr int maxShownSide = 32768;
constexpr std::uint64_t maxShownPixels = std::uint64_t{16384} * 16384;

// Writes surface's pixels to rgba as the desktop shows them, 4 bytes each
// (red, green, blue, alpha), row after row: a palette's colours, narrow
// channels widened by repeating their bits, colour-keyed pixels
// transparent, the alpha of each pixel where the surface blends by it,
// else the surface's own. False when a pixel names no colour of the palette.
bool shownAs(const SDL_Surface *surface, std::uint8_t *rgba);
