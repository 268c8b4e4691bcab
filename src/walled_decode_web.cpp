// The decode in the page's decoding worker (decoder_web.cpp), the browser's
// child process: the program reads the strip's bytes from its file system
// and hands them to the page, which starts the worker (Module.startDecode)
// and reports how far it has read and what it handed back. The program
// waits for it, yielding to the browser, and has the page end it when it
// goes no further for decodeSeconds or past decodeBoundSeconds, as the
// desktop ends its child.
#include "canvas.h"
#include "decoder_web.h"
#include "walled_decode.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// clang-format off
EM_JS(int, beginDecode, (const void *bytes, int size, const char *type), {
    if (!Module['startDecode'])
        return 0;
    Module['startDecode'](HEAPU8.slice(bytes, bytes + size), UTF8ToString(type));
    return 1;
});

// 0 while the worker decodes, 1 when it handed a strip back, 2 when it did not.
EM_JS(int, decodeState, (), {
    return Module['decodeState']();
});

EM_JS(double, decodeProgress, (), {
    return Module['decodeProgress']();
});

EM_JS(void, stopDecode, (), {
    Module['stopDecode']();
});

// The strip the worker handed back, copied into the program's memory:
// width, height, then its pixels; its size in bytes at size.
EM_JS(void *, takeDecoded, (double *size), {
    const decoded = Module['takeDecoded']();
    if (!decoded)
        return 0;
    const at = _malloc(decoded.byteLength);
    if (!at)
        return 0;
    HEAPU8.set(new Uint8Array(decoded), at);
    HEAPF64[size >> 3] = decoded.byteLength;
    return at;
});
// clang-format on

static bool decoding = false;

void decodeIfChild() {}

bool startLoad(const std::string &imagePath)
{
    std::FILE *file = std::fopen(imagePath.c_str(), "rb");
    if (!file)
        return false;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // Folders open, and read as nothing.
    if (failed || bytes.size() > 0x7FFFFFFF)
        return false;
    // IMG_Load takes the name's extension as the type; TGA is known only by it.
    const std::size_t dot = imagePath.rfind('.');
    const std::string type = dot == std::string::npos ? "" : imagePath.substr(dot + 1);
    decoding = beginDecode(bytes.data(), static_cast<int>(bytes.size()), type.c_str()) != 0;
    return decoding;
}

// The strip over what the worker handed back, once it holds together.
static SDL_Surface *stripFrom(const std::int32_t *decoded, double size)
{
    const std::int32_t w = decoded[0];
    const std::int32_t h = decoded[1];
    if (w < 0 || h < 0 || w > maxShownSide || h > maxShownSide ||
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > maxShownPixels ||
        size != 8.0 + 4.0 * w * h)
        return nullptr;
    SDL_Surface *strip = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x000000FF, 0x0000FF00,
                                              0x00FF0000, 0xFF000000);
    // Too high to be shown, the strip is refused before it would be.
    if (!strip || w == 0 || h == 0 || h > maxStripHeight)
        return strip;
    // Emscripten's SDL keeps a surface's pixels in a canvas: they reach it as
    // the surface is unlocked.
    SDL_LockSurface(strip);
    std::memcpy(strip->pixels, decoded + 2, static_cast<std::size_t>(w) * h * 4);
    SDL_UnlockSurface(strip);
    return strip;
}

SDL_Surface *finishLoad(LoadEnd &end)
{
    end = LoadEnd::refused;
    if (!decoding)
        return nullptr;
    decoding = false;
    const double started = emscripten_get_now();
    double furthest = 0;
    double lastProgress = started;
    int state = 0;
    while ((state = decodeState()) == 0) {
        const double now = emscripten_get_now();
        if (const double at = decodeProgress(); at > furthest) {
            furthest = at;
            lastProgress = now;
        }
        const bool bound = now - started >= decodeBoundSeconds * 1000.0;
        if (bound || now - lastProgress >= decodeSeconds * 1000.0) {
            stopDecode();
            end = bound ? LoadEnd::tooLong : LoadEnd::tooSlow;
            return nullptr;
        }
        emscripten_sleep(5);
    }
    double size = 0;
    auto *decoded = static_cast<std::int32_t *>(state == 1 ? takeDecoded(&size) : nullptr);
    SDL_Surface *strip = decoded && size >= 8 ? stripFrom(decoded, size) : nullptr;
    std::free(decoded);
    end = strip ? LoadEnd::loaded : LoadEnd::refused;
    return strip;
}

// The page's limits are the canvas's, checked as the strip comes back: no
// load ends too large for the memory here.
StripLimit stripLimit()
{
    return {0, maxStripBytes};
}

void releaseStrip(SDL_Surface *strip)
{
    SDL_FreeSurface(strip);
}
