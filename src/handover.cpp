#include "handover.h"

#include <algorithm>
#include <cstring>

static constexpr std::uint32_t layoutMagic = 0x53564c31; // "SVL1"

StripLayout describeSurface(const SDL_Surface *surface)
{
    StripLayout layout = {};
    const SDL_PixelFormat *format = surface->format;
    layout.magic = layoutMagic;
    layout.w = surface->w;
    layout.h = surface->h;
    layout.pitch = surface->pitch;
    layout.flags = surface->flags;
    layout.bitsPerPixel = format->BitsPerPixel;
    layout.bytesPerPixel = format->BytesPerPixel;
    layout.rmask = format->Rmask;
    layout.gmask = format->Gmask;
    layout.bmask = format->Bmask;
    layout.amask = format->Amask;
    layout.colorKey = format->colorkey;
    layout.alpha = format->alpha;
    layout.colourCount = -1;
    if (format->palette) {
        layout.colourCount = format->palette->ncolors;
        const int kept = std::clamp(format->palette->ncolors, 0, 256);
        std::memcpy(layout.colours, format->palette->colors, sizeof(SDL_Color) * kept);
    }
    return layout;
}

std::uint64_t layoutPixelBytes(const StripLayout &layout)
{
    if (layout.pitch < 0 || layout.h < 0)
        return 0;
    return static_cast<std::uint64_t>(layout.pitch) * static_cast<std::uint64_t>(layout.h);
}

bool layoutHolds(const StripLayout &layout, std::uint64_t pixelBytes, std::uint64_t maxBytes)
{
    // SDL_PREALLOC: sdl12-compat over SDL 3 makes a surface 0 pixels high so.
    static constexpr std::uint32_t knownFlags = SDL_SRCCOLORKEY | SDL_SRCALPHA | SDL_PREALLOC;
    if (layout.magic != layoutMagic || (layout.flags & ~knownFlags) != 0)
        return false;
    const int bits = layout.bitsPerPixel;
    if ((bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) ||
        layout.bytesPerPixel != (bits + 7) / 8)
        return false;
    if (layout.w < 0 || layout.h < 0 || layout.pitch < 0 ||
        static_cast<std::int64_t>(layout.w) * layout.bytesPerPixel > layout.pitch)
        return false;
    if (layoutPixelBytes(layout) != pixelBytes || pixelBytes > maxBytes)
        return false;
    // Masks are kept as the decoder gave them, past the depth too (a grey
    // PNG's 0xFF, 0xFF00, 0xFF0000 at 8 bits, and at 16 with tRNS on the
    // classic SDL 1.2): SDL reads a pixel's bytes by the depth alone.
    const std::uint32_t masks[] = {layout.rmask, layout.gmask, layout.bmask, layout.amask};
    std::uint32_t seen = 0;
    for (const std::uint32_t mask : masks) {
        if ((mask & seen) != 0)
            return false;
        seen |= mask;
    }
    if (bits == 8)
        return layout.colourCount >= 0 && layout.colourCount <= 256;
    return layout.colourCount == -1;
}

SDL_Surface *surfaceFor(const StripLayout &layout, void *pixels)
{
    SDL_Surface *surface =
        pixels ? SDL_CreateRGBSurfaceFrom(pixels, layout.w, layout.h, layout.bitsPerPixel,
                                          layout.pitch, layout.rmask, layout.gmask, layout.bmask,
                                          layout.amask)
               : SDL_CreateRGBSurface(SDL_SWSURFACE, layout.w, layout.h, layout.bitsPerPixel,
                                      layout.rmask, layout.gmask, layout.bmask, layout.amask);
    if (!surface)
        return nullptr;
    if (SDL_Palette *palette = surface->format->palette) {
        // As the decoders fill it: SDL_SetColors would set each entry's fourth
        // byte and could not make the palette shorter.
        const int count = std::min(layout.colourCount, palette->ncolors);
        palette->ncolors = count;
        std::memcpy(palette->colors, layout.colours, sizeof(SDL_Color) * count);
    }
    if (layout.flags & SDL_SRCCOLORKEY)
        SDL_SetColorKey(surface, SDL_SRCCOLORKEY, layout.colorKey);
    else
        surface->format->colorkey = layout.colorKey;
    SDL_SetAlpha(surface, layout.flags & SDL_SRCALPHA, layout.alpha);
    // Without SDL_SRCALPHA, SDL_SetAlpha makes the value opaque; it is kept
    // anyway, unused, as the decoder left it.
    surface->format->alpha = layout.alpha;
    // The flags the decoder's surface had: whose pixels these are is the
    // caller's to know, and SDL_FreeSurface's to be told.
    surface->flags = (surface->flags & ~SDL_PREALLOC) | (layout.flags & SDL_PREALLOC);
    return surface;
}
