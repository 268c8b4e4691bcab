// SDL_image's IMG_Load_RW under libFuzzer, as the walled child calls it:
// built by scripts/fuzz-decoder against the Windows zip's decoder. Each
// surface it gives back is read whole and converted to the 32-bit format
// the program draws from, so a surface smaller than its header says, or a
// palette index past the palette, shows too.
#include "SDL.h"
#include "SDL_image.h"

#include <cstddef>
#include <cstdint>
#include <limits>

// Where the pixels' sum goes, so that reading them is not left out.
volatile std::uint8_t decoderFuzzSink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return 0;
    SDL_RWops *stream = SDL_RWFromConstMem(data, static_cast<int>(size));
    SDL_Surface *surface = IMG_Load_RW(stream, 1);
    if (surface == nullptr)
        return 0;
    const auto *pixels = static_cast<const volatile std::uint8_t *>(surface->pixels);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(surface->h) * surface->pitch; ++i)
        sum ^= pixels[i];
    decoderFuzzSink = sum;
    SDL_Surface *converted = SDL_CreateRGBSurface(SDL_SWSURFACE, surface->w, surface->h, 32,
                                                  0xff0000, 0xff00, 0xff, 0xff000000);
    if (converted != nullptr) {
        SDL_BlitSurface(surface, nullptr, converted, nullptr);
        SDL_FreeSurface(converted);
    }
    SDL_FreeSurface(surface);
    return 0;
}
