// Writes an image as SDL_image decodes it, drawn over one colour as the
// program draws a frame over its background (colour key and alpha as SDL's
// blit takes them), as a binary PPM: decoder_pixels IMAGE R G B OUT.ppm.
// Built by scripts/fuzz-decoder; tests/fuzz/decoder_pixels_test.sh compares
// its output with another decoder's.
#include "SDL.h"
#include "SDL_image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: decoder_pixels IMAGE R G B OUT.ppm\n");
        return 2;
    }
    SDL_Surface *image = IMG_Load(argv[1]);
    if (image == nullptr) {
        std::fprintf(stderr, "ERROR: %s: %s!\n", argv[1], IMG_GetError());
        return 1;
    }
    SDL_Surface *canvas =
        SDL_CreateRGBSurface(SDL_SWSURFACE, image->w, image->h, 32, 0xff0000, 0xff00, 0xff, 0);
    if (canvas == nullptr)
        return 1;
    SDL_FillRect(canvas, nullptr,
                 SDL_MapRGB(canvas->format, static_cast<Uint8>(std::atoi(argv[2])),
                            static_cast<Uint8>(std::atoi(argv[3])),
                            static_cast<Uint8>(std::atoi(argv[4]))));
    SDL_BlitSurface(image, nullptr, canvas, nullptr);
    std::FILE *out = std::fopen(argv[5], "wb");
    if (out == nullptr)
        return 1;
    std::fprintf(out, "P6\n%d %d\n255\n", canvas->w, canvas->h);
    for (int y = 0; y < canvas->h; ++y)
        for (int x = 0; x < canvas->w; ++x) {
            const auto *row = static_cast<const std::uint8_t *>(canvas->pixels) + y * canvas->pitch;
            std::uint32_t pixel = reinterpret_cast<const std::uint32_t *>(row)[x];
            std::fputc(static_cast<int>(pixel >> 16 & 0xff), out);
            std::fputc(static_cast<int>(pixel >> 8 & 0xff), out);
            std::fputc(static_cast<int>(pixel & 0xff), out);
        }
    std::fclose(out);
    SDL_FreeSurface(canvas);
    SDL_FreeSurface(image);
    return 0;
}
