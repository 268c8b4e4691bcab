// What the decoding child hands back: the surface's layout, checked before it
// is believed, and an empty surface of that layout for its pixels. No
// system calls here.
#pragma once

#include <SDL.h>

#include <cstdint>

// Everything of a decoded surface but its pixels, as the child sends it.
struct StripLayout {
    std::uint32_t magic;
    std::int32_t w, h, pitch;
    std::uint32_t flags;
    std::uint8_t bitsPerPixel, bytesPerPixel;
    std::uint32_t rmask, gmask, bmask, amask;
    std::uint32_t colorKey;
    std::uint8_t alpha;
    std::int32_t colourCount; // -1: no palette
    SDL_Color colours[256];
    std::uint64_t pixelsAt; // where in the shared memory the pixels start
};

// What a child sends instead of a layout when the strip needs more bytes
// than the shared memory holds, with the bytes it needs in pixelsAt (0:
// unknown).
constexpr std::uint32_t tooLargeMagic = 0x4C525453; // "STRL"

// The layout of surface, to send.
StripLayout describeSurface(const SDL_Surface *surface);

// The bytes of pixels the layout says follow it: pitch times height.
std::uint64_t layoutPixelBytes(const StripLayout &layout);

// Whether layout describes a surface SDL can make whose pixels are exactly
// pixelBytes long and at most maxBytes: known depths, the flags a decoder sets
// (a colour key, alpha, preallocated; no RLE, which would free the pixels), masks that do
// not overlap, a palette for 8 bits alone and of at most 256 colours, rows
// that hold the width.
bool layoutHolds(const StripLayout &layout, std::uint64_t pixelBytes, std::uint64_t maxBytes);

// A surface of layout: format, palette, colour key, alpha and flags as
// described, over pixels (pitch times height bytes, which the caller frees
// after the surface) or, with pixels null, over pixels of its own, unset.
// Null when SDL cannot make it.
SDL_Surface *surfaceFor(const StripLayout &layout, void *pixels);
