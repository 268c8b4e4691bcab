// The decode in the walled child against the same decode in the process: the
// surface the program rebuilds from what the child hands back must be the one
// IMG_Load makes, and a layout that does not hold together is not believed.
#include "guard.h"
#include "handover.h"

#include <gtest/gtest.h>

#include <SDL_image.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

// Everything of a surface that SDL blits by and the program reads, and its
// pixels row by row (not the padding at the end of each row).
std::string portrait(const SDL_Surface *s)
{
    std::ostringstream out;
    const SDL_PixelFormat *f = s->format;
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
    for (int y = 0; y < s->h; ++y)
        out << ' '
            << std::string(static_cast<const char *>(s->pixels) +
                               static_cast<std::ptrdiff_t>(y) * s->pitch,
                           static_cast<std::size_t>(s->w) * f->BytesPerPixel);
    return out.str();
}

// The formats of the hostile inputs, the example, the window tests' strips
// with a colour key and with half-transparent pixels, and a fixture for each
// layout that is easy to get wrong: a 3-colour palette with transparency, 16
// bits a channel, a transparent GIF entry, a surface 0 pixels high.
TEST(Guard, ChildHandsBackWhatIMGLoadMakes)
{
    const char *const files[] = {
        "hostile/seed.bmp",   "hostile/seed.gif",      "hostile/seed.pcx",   "hostile/seed.tga",
        "hostile/seed.xpm",   "../examples/slime.png", "e2e/keyed.png",      "e2e/blend.png",
        "handover/trns3.png", "handover/deep16.png",   "handover/keyed.gif", "handover/empty.tga",
    };
    for (const char *file : files) {
        const std::string path = std::string(FIXTURES_DIR) + "/" + file;
        SDL_Surface *expected = IMG_Load(path.c_str());
        ASSERT_NE(expected, nullptr) << file << ": " << IMG_GetError();
        ASSERT_TRUE(startLoad(path, "crash\n", "slow\n")) << file;
        LoadEnd end = LoadEnd::refused;
        SDL_Surface *rebuilt = finishLoad(end);
        ASSERT_NE(rebuilt, nullptr) << file;
        EXPECT_EQ(end, LoadEnd::loaded) << file;
        const std::string want = portrait(expected);
        const std::string got = portrait(rebuilt);
        EXPECT_TRUE(got == want) << file << "\n  IMG_Load: " << want.substr(0, 300)
                                 << "\n  rebuilt:  " << got.substr(0, 300);
        SDL_FreeSurface(expected);
        SDL_FreeSurface(rebuilt);
    }
}

// What the program sees of a file that is no image, and of one that is not there.
TEST(Guard, NoImageIsRefused)
{
    ASSERT_TRUE(startLoad(std::string(FIXTURES_DIR) + "/handover/make_fixtures.py", "", ""));
    LoadEnd end = LoadEnd::loaded;
    EXPECT_EQ(finishLoad(end), nullptr);
    EXPECT_EQ(end, LoadEnd::refused);
    EXPECT_FALSE(startLoad(std::string(FIXTURES_DIR) + "/handover/none.png", "", ""));
}

// The layout the child would send for a 5 x 3 surface of depth and masks.
StripLayout layoutOf(int depth, Uint32 r, Uint32 g, Uint32 b, Uint32 a)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 5, 3, depth, r, g, b, a);
    const StripLayout l = describeSurface(s);
    SDL_FreeSurface(s);
    return l;
}

TEST(Guard, LayoutsThatDoNotHoldTogetherAreRefused)
{
    const StripLayout rgba = layoutOf(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    const StripLayout indexed = layoutOf(8, 0, 0, 0, 0);
    const std::uint64_t max = maxStripBytes;
    const struct {
        const char *name;
        StripLayout layout;
        std::uint64_t bytes; // the pixel bytes that came, 0: pitch x height
        bool holds;
    } cases[] = {
        {"32 bits", rgba, 0, true},
        {"palette", indexed, 0, true},
        {"fewer bytes than pitch x height", rgba, layoutPixelBytes(rgba) - 1, false},
        {"more bytes", rgba, layoutPixelBytes(rgba) + 1, false},
        {"rows shorter than the width",
         [&] {
             auto l = rgba;
             l.pitch = 19;
             return l;
         }(),
         57, false},
        {"wider than its rows",
         [&] {
             auto l = rgba;
             l.w = 6;
             return l;
         }(),
         0, false},
        {"negative height",
         [&] {
             auto l = rgba;
             l.h = -1;
             return l;
         }(),
         0, false},
        {"negative pitch",
         [&] {
             auto l = rgba;
             l.pitch = -20;
             l.h = -3;
             return l;
         }(),
         60, false},
        {"0 high",
         [&] {
             auto l = rgba;
             l.h = 0;
             return l;
         }(),
         0, true},
        {"beyond the largest strip",
         [&] {
             auto l = rgba;
             l.w = 16384;
             l.pitch = 65536;
             l.h = 32768;
             return l;
         }(),
         0, false},
        {"12 bits",
         [&] {
             auto l = rgba;
             l.bitsPerPixel = 12;
             return l;
         }(),
         0, false},
        {"bytes that do not fit the bits",
         [&] {
             auto l = rgba;
             l.bytesPerPixel = 3;
             return l;
         }(),
         0, false},
        {"overlapping masks",
         [&] {
             auto l = rgba;
             l.gmask = 0xFFFF;
             return l;
         }(),
         0, false},
        {"a mask beyond the depth",
         [&] {
             auto l = rgba;
             l.bitsPerPixel = 24;
             l.bytesPerPixel = 3;
             l.pitch = 15;
             l.amask = 0xFF000000;
             return l;
         }(),
         45, false},
        {"a palette with 32 bits",
         [&] {
             auto l = rgba;
             l.colourCount = 2;
             return l;
         }(),
         0, false},
        {"257 colours",
         [&] {
             auto l = indexed;
             l.colourCount = 257;
             return l;
         }(),
         0, false},
        {"no palette for 8 bits",
         [&] {
             auto l = indexed;
             l.colourCount = -1;
             return l;
         }(),
         0, false},
        {"masks with a palette",
         [&] {
             auto l = indexed;
             l.rmask = 0xE0;
             return l;
         }(),
         0, false},
        {"an unknown flag",
         [&] {
             auto l = rgba;
             l.flags |= 0x40000000;
             return l;
         }(),
         0, false},
        {"not a layout",
         [&] {
             auto l = rgba;
             l.magic = 0;
             return l;
         }(),
         0, false},
    };
    for (const auto &c : cases) {
        const std::uint64_t bytes = c.bytes ? c.bytes : layoutPixelBytes(c.layout);
        EXPECT_EQ(layoutHolds(c.layout, bytes, max), c.holds) << c.name;
    }
}

} // namespace
