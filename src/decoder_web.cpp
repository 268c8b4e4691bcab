// The page's decoding worker: SDL_image 1.2's own decoders over the file's
// bytes, in a Web Worker the page ends when it stops making progress, as the
// desktop ends its decoding child. It reports how far into the file it has
// read as it goes, and hands back the strip as the desktop would show it: 8
// bits per channel, red first, colour-keyed pixels transparent.
#include "decoder_web.h"
#include "walled_decode.h"

#include <SDL_image.h>
#include <emscripten.h>

#include <cstdlib>
#include <cstring>

// clang-format off
EM_JS(void, reportProgress, (double furthest), {
    postMessage({progress: furthest});
});
// clang-format on

// The file being decoded, with how far into it any read has reached.
static const Uint8 *fileBytes = nullptr;
static int fileSize = 0;
static int position = 0;
static int furthest = 0;
static double lastReport = 0;

static int progressSeek(SDL_RWops * /*context*/, int offset, int whence)
{
    const long long base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? position : fileSize;
    long long at = base + offset;
    at = at < 0 ? 0 : at > fileSize ? fileSize : at;
    position = static_cast<int>(at);
    return position;
}

static int progressRead(SDL_RWops * /*context*/, void *into, int size, int count)
{
    if (size <= 0 || count <= 0)
        return 0;
    int items = (fileSize - position) / size;
    items = items < count ? items : count;
    std::memcpy(into, fileBytes + position, static_cast<std::size_t>(items) * size);
    position += items * size;
    // A read at the end counts as progress once: a decoder that reads on
    // past it, or seeks back and forth, goes no further.
    const int reached = position + (items < count ? 1 : 0);
    if (reached > furthest) {
        furthest = reached;
        const double now = emscripten_get_now();
        if (now - lastReport >= progressIntervalMs) {
            lastReport = now;
            reportProgress(furthest);
        }
    }
    return items;
}

static int refuseWrite(SDL_RWops * /*context*/, const void * /*from*/, int /*size*/, int /*count*/)
{
    return -1;
}

static int closeSource(SDL_RWops *context)
{
    SDL_FreeRW(context);
    return 0;
}

// Bits replicated into the low ones, as SDL expands a narrow channel.
static Uint8 expand(Uint32 value, Uint8 loss)
{
    if (loss >= 8)
        return 0;
    const int bits = 8 - loss;
    Uint32 wide = value << loss;
    for (int have = bits; have < 8; have += bits)
        wide |= wide >> bits;
    return static_cast<Uint8>(wide);
}

static Uint32 pixelAt(const SDL_Surface *surface, int x, int y)
{
    const Uint8 *row = static_cast<const Uint8 *>(surface->pixels) + y * surface->pitch;
    switch (surface->format->BitsPerPixel) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 2: return (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
    case 4: return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF;
    default: break;
    }
    const int bytes = surface->format->BytesPerPixel;
    const Uint8 *at = row + x * bytes;
    Uint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= Uint32{at[i]} << 8 * i;
    return value;
}

bool shownAs(const SDL_Surface *surface, Uint8 *rgba)
{
    const SDL_PixelFormat *format = surface->format;
    const bool keyed = (surface->flags & SDL_SRCCOLORKEY) != 0;
    // Per-pixel alpha where the surface blends; otherwise its own alpha for all.
    const bool pixelAlpha = (surface->flags & SDL_SRCALPHA) && format->Amask != 0;
    const Uint8 surfaceAlpha = (surface->flags & SDL_SRCALPHA) ? format->alpha : 255;
    for (int y = 0; y < surface->h; ++y) {
        for (int x = 0; x < surface->w; ++x, rgba += 4) {
            const Uint32 value = pixelAt(surface, x, y);
            if (format->palette) {
                if (value >= static_cast<Uint32>(format->palette->ncolors))
                    return false;
                const SDL_Color &c = format->palette->colors[value];
                rgba[0] = c.r;
                rgba[1] = c.g;
                rgba[2] = c.b;
            } else {
                rgba[0] = expand((value & format->Rmask) >> format->Rshift, format->Rloss);
                rgba[1] = expand((value & format->Gmask) >> format->Gshift, format->Gloss);
                rgba[2] = expand((value & format->Bmask) >> format->Bshift, format->Bloss);
            }
            rgba[3] = pixelAlpha ? expand((value & format->Amask) >> format->Ashift, format->Aloss)
                                 : surfaceAlpha;
            if (keyed && !pixelAlpha && value == format->colorkey)
                rgba[3] = 0;
        }
    }
    return true;
}

#ifdef STRIPVIEW_TEST_DECODER
// The tests' stand-ins for a hostile decoder, chosen by the name's
// extension: the maintained SDL_image reads the fixtures that hang and
// crash the desktop's.
static std::int32_t *standIn(const char *type)
{
    if (std::strcmp(type, "spin") == 0)
        for (volatile int i = 0;; i = i + 1) {
        }
    if (std::strcmp(type, "trap") == 0)
        __builtin_trap();
    // Reads on, a byte a second, for longer than the limit allows a pause.
    if (std::strcmp(type, "creep") == 0) {
        for (int i = 0; i < decodeSeconds + 3; ++i) {
            for (const double until = emscripten_get_now() + 1000; emscripten_get_now() < until;) {
            }
            reportProgress(i + 1);
        }
        return nullptr;
    }
    // Reads on for ever, a byte every fifth of a second.
    if (std::strcmp(type, "drip") == 0)
        for (int i = 1;; ++i) {
            for (const double until = emscripten_get_now() + 200; emscripten_get_now() < until;) {
            }
            reportProgress(i);
        }
    if (std::strcmp(type, "lie") == 0) {
        // A strip wider than any the program takes.
        auto *shown = static_cast<std::int32_t *>(std::calloc(1, 8 + 4 * 40000));
        shown[0] = 40000;
        shown[1] = 1;
        return shown;
    }
    return nullptr;
}
#endif

extern "C" {

EMSCRIPTEN_KEEPALIVE
std::int32_t *decodeStrip(const Uint8 *bytes, int size, const char *type)
{
#ifdef STRIPVIEW_TEST_DECODER
    if (std::int32_t *shown = standIn(type))
        return shown;
#endif
    fileBytes = bytes;
    fileSize = size;
    position = 0;
    furthest = 0;
    lastReport = emscripten_get_now();
    SDL_RWops *source = SDL_AllocRW();
    if (!source)
        return nullptr;
    source->seek = progressSeek;
    source->read = progressRead;
    source->write = refuseWrite;
    source->close = closeSource;
    SDL_Surface *strip = IMG_LoadTyped_RW(source, 1, const_cast<char *>(type));
    if (!strip)
        return nullptr;
    // Beyond what a browser's canvas holds, the strip could never be shown.
    const auto pixels = static_cast<std::uint64_t>(strip->w) * static_cast<std::uint64_t>(strip->h);
    std::int32_t *shown = nullptr;
    if (strip->w <= maxShownSide && strip->h <= maxShownSide && pixels <= maxShownPixels)
        shown = static_cast<std::int32_t *>(std::malloc(8 + pixels * 4));
    if (shown) {
        shown[0] = strip->w;
        shown[1] = strip->h;
        if (!shownAs(strip, reinterpret_cast<Uint8 *>(shown + 2))) {
            std::free(shown);
            shown = nullptr;
        }
    }
    SDL_FreeSurface(strip);
    return shown;
}

} // extern "C"
