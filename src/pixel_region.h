// Where the decoding child's pixels are made: in the shared memory the
// program maps once the child has ended, so that the largest strip is not
// copied on its way. Where the SDL beneath SDL 1.2 lets a program choose its
// allocator (SDL 2 and SDL 3, under sdl12-compat), the decoder's own
// surface is allocated there; elsewhere its pixels are copied there once.
// The region's addresses are reserved in the program before the child is
// forked, so that they are still free when the program maps the pixels there
// after SDL has started.
#pragma once

#include <SDL.h>

#include <cstdint>

// Room for SDL and the libraries it loads as it starts and opens its window
// in a 32-bit address space: SDL_SetVideoMode took 510 MiB of it (Debian 12,
// i386, sdl12-compat on X11), with the canvas's surfaces beside it.
constexpr std::uint64_t sdlRoomBytes = std::uint64_t{640} << 20;

// The shared memory's size the largest strip needs: its pixels, with room
// for the alignment SDL gives a surface's pixels.
std::uint64_t fullPixelRegionBytes();

// The largest region of at most full bytes, in steps of step, whose
// addresses can be had together with room more (for SDL) and, where the
// decoder's surface is made outside the region, as many as the region's
// again (the surface the child then copies); 0 when none can be. canHold
// says whether given sizes of address space can be had at once.
std::uint64_t largestRegion(std::uint64_t full, std::uint64_t step, std::uint64_t room,
                            bool surfaceOutside,
                            bool (*canHold)(const std::uint64_t *sizes, int count));

// In the program, before the fork: reserves the addresses of the largest
// region this process can hold (largestRegion with its own address space),
// unusable until mapped. False when not even the smallest fits.
bool reservePixelRegion();

// The reserved region's size (0 before reservePixelRegion).
std::uint64_t pixelRegionBytes();

// The reserved addresses, at which the program maps the pixels.
char *pixelRegionStart();

// In the program, once the strip is gone or never came: gives the
// addresses back.
void releasePixelRegion();

// In the child, before the wall: sizes the shared memory at fd to
// pixelRegionBytes and maps it over the reserved addresses. False when it
// cannot.
bool mapPixelRegion(int fd);

// Whether the SDL beneath lets the decoder's surface be made in the region.
bool surfaceInPixelRegion();

// In the child, before the decode: SDL's large allocations, among them the
// surface's pixels, are made in the region from here on. False where the
// SDL beneath cannot be told (the classic SDL 1.2): nothing changes then.
bool allocateInPixelRegion();

// In the child, after a failed decode: the bytes of the largest allocation
// SDL asked for that the region could not hold; 0 when there was none.
std::uint64_t refusedPixelBytes();

// In the child, after the decode: where in the region the surface's pixels
// are, copied to its start where they were made elsewhere; false when they
// do not fit in the region.
bool placeInPixelRegion(const SDL_Surface *surface, std::uint64_t bytes, std::uint64_t &at);
