/*
 * Builds small surfaces in memory, reads them back pixel by pixel and compares them with pictures
 * given as functions of position. Expected pictures can be composed from backgroundAt and
 * blendOver, so a test needs no stored image. Comparison of a surface goes through pixelAt, which
 * turns whatever format it has into Rgba, and stops at the first pixel out of tolerance. The rest
 * makes, fills and removes temporary folders, and an initialiser sets the environment ahead of
 * main.
 */
#include "test_surfaces.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// SDL 2 connects to the session bus as it starts, whatever the driver, and
// with none named libdbus would autolaunch one for the display DISPLAY
// names, which outlives the tests. Every test program, and so every program
// it starts, is told there is none, as stripview tells itself; a test that
// needs a bus, or the program's own choice, names one or unsets this.
[[maybe_unused]] static const bool noSessionBus = [] {
    // The final 1 replaces an address inherited from the environment.
    return setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1) == 0;
}();

// The caller owns the surface returned and frees it with SDL_FreeSurface.
SDL_Surface *makeStrip(int width, int height, const std::function<Rgba(int, int)> &pixel)
{
    SDL_Surface *strip = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0x000000FF,
                                              0x0000FF00, 0x00FF0000, 0xFF000000);
    if (!strip)
        throw std::runtime_error(SDL_GetError());
    SDL_LockSurface(strip);
    for (int y = 0; y < height; ++y) {
        // The pitch counts bytes and may exceed width * 4, so the row is found through a byte
        // pointer before the cast.
        auto *row =
            reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(strip->pixels) + y * strip->pitch);
        for (int x = 0; x < width; ++x) {
            const Rgba c = pixel(x, y);
            // Channels must lie in 0 to 255: the casts wrap, so 256 would become 0.
            row[x] = SDL_MapRGBA(strip->format, Uint8(c.r), Uint8(c.g), Uint8(c.b), Uint8(c.a));
        }
    }
    SDL_UnlockSurface(strip);
    return strip;
}

// Nothing checks x and y against the surface's size; they must lie inside it.
Rgba pixelAt(SDL_Surface *surface, int x, int y)
{
    SDL_LockSurface(surface);
    const Uint8 *at = static_cast<const Uint8 *>(surface->pixels) + y * surface->pitch +
                      x * surface->format->BytesPerPixel;
    Uint32 value = 0;
    switch (surface->format->BytesPerPixel) {
    case 4: value = *reinterpret_cast<const Uint32 *>(at); break;
    case 3:
        // SDL keeps a 3-byte pixel in the machine's byte order, as it would a wider one.
        value = SDL_BYTEORDER == SDL_LIL_ENDIAN ? at[0] | at[1] << 8 | at[2] << 16
                                                : at[0] << 16 | at[1] << 8 | at[2];
        break;
    case 2: value = *reinterpret_cast<const Uint16 *>(at); break;
    case 1: value = at[0]; break;
    default:
        // Unlocked before the throw, so that the caller does not get back a locked surface.
        SDL_UnlockSurface(surface);
        throw std::runtime_error("pixelAt: " + std::to_string(surface->format->BytesPerPixel) +
                                 " bytes per pixel");
    }
    SDL_UnlockSurface(surface);
    Uint8 r, g, b, a;
    // The format widens narrow channels to 8 bits, looks up palette indices, and gives alpha 255
    // where it has none.
    SDL_GetRGBA(value, surface->format, &r, &g, &b, &a);
    return {r, g, b, a};
}

// Leaves out alpha, which nearColour does not compare either.
static std::string colourText(const Rgba &c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

bool nearColour(Rgba a, Rgba b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string compareImage(int width, int height, const Picture &got, const Picture &expected,
                         int tolerance)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba is = got(x, y);
            const Rgba want = expected(x, y);
            if (!nearColour(is, want, tolerance))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       colourText(is) + ", expected " + colourText(want);
        }
    }
    return "";
}

std::string compareImage(SDL_Surface *surface, const Picture &expected, int tolerance)
{
    return compareImage(
        surface->w, surface->h, [surface](int x, int y) { return pixelAt(surface, x, y); },
        expected, tolerance);
}

Rgba backgroundAt(Shown shown, int x, int y)
{
    switch (shown) {
    case Shown::black: return {0, 0, 0, 255};
    case Shown::white: return {255, 255, 255, 255};
    default:
        // An even sum of cell indices is light: (8, 0) gives 1, dark; (8, 8) gives 2, light.
        // Positions must not be negative, as division rounds towards zero and would merge the
        // cells either side of 0.
        return ((x / 8) + (y / 8)) % 2 == 0 ? Rgba{153, 153, 153, 255} : Rgba{102, 102, 102, 255};
    }
}

Rgba blendOver(Rgba source, Rgba destination)
{
    // Dividing by 255.0 keeps the fraction until the one rounding: s 0 over d 153 at alpha 128 is
    // 153 - 76.8, so 76. Alpha 0 gives d exactly, 255 gives s.
    const auto mix = [&](int s, int d) {
        return static_cast<int>(std::lround(d + (s - d) * source.a / 255.0));
    };
    return {mix(source.r, destination.r), mix(source.g, destination.g),
            mix(source.b, destination.b), 255};
}

bool classicSdl()
{
    // Asks the library loaded at run time, which can differ from the headers compiled against.
    return SDL_Linked_Version()->patch == 15;
}

std::string makeTempDir()
{
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would land in the root.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/stripview-test-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so pattern then holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void removeTempDir(const std::string &dir)
{
    std::error_code ignored;
    // With an error code remove_all reports failure there instead of throwing, so a failed
    // clean-up does not fail a test.
    std::filesystem::remove_all(dir, ignored);
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Catches a failed open too, since the stream stays in its failed state through the write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}
