/*
 * Flattens a surface's geometry, flags, pixel format, palette and pixel bytes into one string, so
 * that two surfaces can be compared with ==.
 */
#include "surface_portrait.h"

#include <cstddef>
#include <sstream>

std::string portrait(const SDL_Surface *s)
{
    std::ostringstream out;
    const SDL_PixelFormat *f = s->format;
    // The int() casts matter because Uint8 fields would otherwise be streamed as characters.
    out << s->w << 'x' << s->h << " pitch " << s->pitch << " flags " << s->flags << " bits "
        << int(f->BitsPerPixel) << '/' << int(f->BytesPerPixel) << " masks " << f->Rmask << ','
        << f->Gmask << ',' << f->Bmask << ',' << f->Amask << " shifts " << int(f->Rshift) << ','
        << int(f->Gshift) << ',' << int(f->Bshift) << ',' << int(f->Ashift) << " losses "
        << int(f->Rloss) << ',' << int(f->Gloss) << ',' << int(f->Bloss) << ',' << int(f->Aloss)
        << " key " << f->colorkey << " alpha " << int(f->alpha);
    if (f->palette) {
        out << " palette " << f->palette->ncolors << ':';
        for (int i = 0; i < f->palette->ncolors; ++i) {
            const SDL_Color &c = f->palette->colors[i];
            out << ' ' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ',' << int(c.unused);
        }
    }
    out << " pixels";
    // Rows start pitch bytes apart, but only w x BytesPerPixel of each are copied: 5 pixels of 4
    // bytes give 20. The bytes go in raw, so the result may contain NULs.
    for (int y = 0; y < s->h; ++y)
        out << ' '
            << std::string(static_cast<const char *>(s->pixels) +
                               static_cast<std::ptrdiff_t>(y) * s->pitch,
                           static_cast<std::size_t>(s->w) * f->BytesPerPixel);
    return out.str();
}
