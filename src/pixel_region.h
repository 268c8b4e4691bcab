// Where the decoding child's pixels are made: in the shared memory the
// program maps once the child has ended, so that the largest strip is not
// copied on its way. Where the SDL beneath SDL 1.2 lets a program choose its
// allocator (SDL 2 and SDL 3, under sdl12-compat), the decoder's own
// surface is allocated there; elsewhere its pixels are copied there once.
#pragma once

#include <SDL.h>

#include <cstdint>

// The shared memory's size: the largest strip, with room for the alignment
// SDL gives a surface's pixels.
std::uint64_t pixelRegionBytes();

// In the child, before the wall: sizes the shared memory at fd to
// pixelRegionBytes and maps it. False when it cannot.
bool mapPixelRegion(int fd);

// In the child, before the decode: SDL's large allocations, among them the
// surface's pixels, are made in the region from here on. False where the
// SDL beneath cannot be told (the classic SDL 1.2): nothing changes then.
bool allocateInPixelRegion();

// In the child, after the decode: where in the region the surface's pixels
// are, copied to its start where they were made elsewhere.
std::uint64_t placeInPixelRegion(const SDL_Surface *surface, std::uint64_t bytes);
