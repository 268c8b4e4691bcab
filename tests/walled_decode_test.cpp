// The decode in the walled child against the same decode in the process: the
// surface the program rebuilds from what the child hands back must be the one
// IMG_Load makes, and a layout that does not hold together is not believed.
#include "decode_watch.h"
#include "handover.h"
#include "surface_portrait.h"
#include "walled_decode.h"

#include <gtest/gtest.h>

#include <SDL_image.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every layout SDL_image's decoders make (tests/handover/make_fixtures.py
// writes one small file of each), the hostile inputs' seeds, the example and
// the window tests' strips with a colour key and with half-transparent pixels.
const char *const layouts[] = {
    // PNG: every colour type at every depth, tRNS in each type that takes it, Adam7
    "handover/png-c0-d1.png",
    "handover/png-c0-d2.png",
    "handover/png-c0-d4.png",
    "handover/png-c0-d8.png",
    "handover/png-c0-d16.png",
    "handover/png-c2-d8.png",
    "handover/png-c2-d16.png",
    "handover/png-c3-d1.png",
    "handover/png-c3-d2.png",
    "handover/png-c3-d4.png",
    "handover/png-c3-d8.png",
    "handover/png-c4-d8.png",
    "handover/png-c4-d16.png",
    "handover/png-c6-d8.png",
    "handover/png-c6-d16.png",
    "handover/png-c0-trns.png",
    "handover/png-c0-d1-trns.png",
    "handover/png-c2-trns.png",
    "handover/png-c3-trns.png",
    "handover/trns3.png",
    "handover/deep16.png",
    "handover/png-interlaced.png",
    "../examples/slime.png",
    "e2e/keyed.png",
    "e2e/blend.png",
    // GIF
    "handover/gif-plain.gif",
    "handover/gif-interlaced.gif",
    "handover/gif-transparent.gif",
    "handover/keyed.gif",
    "hostile/seed.gif",
    // BMP: 1 to 32 bits, RLE, top-down, bit fields
    "handover/bmp-1.bmp",
    "handover/bmp-4.bmp",
    "handover/bmp-8.bmp",
    "handover/bmp-16.bmp",
    "handover/bmp-24.bmp",
    "handover/bmp-32.bmp",
    "handover/bmp-rle8.bmp",
    "handover/bmp-rle4.bmp",
    "handover/bmp-top-down.bmp",
    "handover/bmp-565.bmp",
    "hostile/seed.bmp",
    // TGA: true colour at 16, 24 and 32 bits, grey, colour-mapped, RLE, 0 high
    "handover/tga-16.tga",
    "handover/tga-24.tga",
    "handover/tga-32.tga",
    "handover/tga-grey.tga",
    "handover/tga-mapped.tga",
    "handover/tga-rle-24.tga",
    "handover/tga-rle-mapped.tga",
    "handover/tga-rle-grey.tga",
    "handover/empty.tga",
    "hostile/seed.tga",
    // PCX
    "handover/pcx-1.pcx",
    "handover/pcx-4.pcx",
    "handover/pcx-8.pcx",
    "handover/pcx-24.pcx",
    "hostile/seed.pcx",
    // PNM: ASCII and binary
    "handover/pnm-p1.pbm",
    "handover/pnm-p2.pgm",
    "handover/pnm-p3.ppm",
    "handover/pnm-p4.pbm",
    "handover/pnm-p5.pgm",
    "handover/pnm-p6.ppm",
    "handover/pnm-p5-max15.pgm",
    // XPM: a palette and more colours than one holds; XV; XCF; LBM
    "handover/xpm-few.xpm",
    "handover/xpm-many.xpm",
    "hostile/seed.xpm",
    "handover/xv-332.xv",
    "handover/xcf-one.xcf",
    "handover/xcf-layers.xcf",
    "handover/lbm-planes.lbm",
    "handover/lbm-byterun.lbm",
    "handover/lbm-chunky.lbm",
    // ICO and CUR
    "handover/ico-32.ico",
    "handover/ico-8.ico",
    "handover/cur-32.cur",
    // JPEG, TIFF and WebP (SDL_image 1.2 reads lossy WebP only)
    "handover/jpeg-baseline.jpg",
    "handover/jpeg-progressive.jpg",
    "handover/jpeg-grey.jpg",
    "handover/tiff-lzw.tif",
    "handover/tiff-deflate.tif",
    "handover/tiff-packbits.tif",
    "handover/tiff-tiled.tif",
    "handover/tiff-palette.tif",
    "handover/tiff-grey.tif",
    "handover/webp.webp",
};

// Layouts that SDL_image 1.2 over sdl12-compat (1.2.50 and later) refuses on
// a big-endian CPU (s390x), in the process as in the child ("Out of memory"
// for a grey PNG with tRNS; the classic SDL 1.2 decodes them there): there
// both must refuse them, and a library that has mended this fails the test
// until the entry goes.
bool refusedByTheLibraryHere(const std::string &file)
{
    static const char *const bigEndianCompatRefusals[] = {
        "handover/png-c0-trns.png",
        "handover/png-c0-d1-trns.png",
    };
    if (SDL_BYTEORDER != SDL_BIG_ENDIAN || SDL_Linked_Version()->patch < 50)
        return false;
    return std::find(std::begin(bigEndianCompatRefusals), std::end(bigEndianCompatRefusals),
                     file) != std::end(bigEndianCompatRefusals);
}

// Every walled decode comes before any in this process: a library's first
// use (libjpeg-turbo's probe of the CPU, libdeflate's) must happen in the
// child, as it does in the program, and not be inherited from a decode here.
TEST(WalledDecode, ChildHandsBackWhatIMGLoadMakes)
{
    // The program holds one strip at a time: each is kept as its portrait.
    std::vector<std::string> rebuilt;
    std::vector<LoadEnd> ends;
    for (const char *file : layouts) {
        const std::string path = std::string(FIXTURES_DIR) + "/" + file;
        LoadEnd end = LoadEnd::refused;
        SDL_Surface *strip = startLoad(path) ? finishLoad(end) : nullptr;
        rebuilt.push_back(strip ? portrait(strip) : "");
        ends.push_back(end);
        releaseStrip(strip);
    }
    for (std::size_t i = 0; i < std::size(layouts); ++i) {
        const char *file = layouts[i];
        const std::string path = std::string(FIXTURES_DIR) + "/" + file;
        SDL_Surface *expected = IMG_Load(path.c_str());
        if (refusedByTheLibraryHere(file)) {
            EXPECT_EQ(expected, nullptr) << file << ": IMG_Load decodes it here now";
            EXPECT_EQ(ends[i], LoadEnd::refused) << file;
            SDL_FreeSurface(expected);
            continue;
        }
        EXPECT_NE(expected, nullptr) << file << ": " << IMG_GetError();
        EXPECT_EQ(ends[i], LoadEnd::loaded) << file;
        if (expected && ends[i] == LoadEnd::loaded) {
            const std::string want = portrait(expected);
            const std::string &got = rebuilt[i];
            EXPECT_TRUE(got == want) << file << "\n  IMG_Load: " << want.substr(0, 300)
                                     << "\n  rebuilt:  " << got.substr(0, 300);
        } else if (expected) {
            ADD_FAILURE() << file << " refused: " << portrait(expected).substr(0, 200);
        }
        SDL_FreeSurface(expected);
    }
}

// What the program sees of a file that is no image, and of one that is not there.
TEST(WalledDecode, NoImageIsRefused)
{
    ASSERT_TRUE(startLoad(std::string(FIXTURES_DIR) + "/handover/make_fixtures.py"));
    LoadEnd end = LoadEnd::loaded;
    EXPECT_EQ(finishLoad(end), nullptr);
    EXPECT_EQ(end, LoadEnd::refused);
    EXPECT_FALSE(startLoad(std::string(FIXTURES_DIR) + "/handover/none.png"));
}

// The layout the child would send for a 5 x 3 surface of depth and masks.
StripLayout layoutOf(int depth, Uint32 r, Uint32 g, Uint32 b, Uint32 a)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 5, 3, depth, r, g, b, a);
    const StripLayout l = describeSurface(s);
    SDL_FreeSurface(s);
    return l;
}

// base with what change does to it.
StripLayout changed(StripLayout base, void (*change)(StripLayout &))
{
    change(base);
    return base;
}

TEST(WalledDecode, LayoutsThatDoNotHoldTogetherAreRefused)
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
        {"rows shorter than the width", changed(rgba, [](StripLayout &l) { l.pitch = 19; }), 57,
         false},
        {"wider than its rows", changed(rgba, [](StripLayout &l) { l.w = 6; }), 0, false},
        {"negative height", changed(rgba, [](StripLayout &l) { l.h = -1; }), 0, false},
        {"negative pitch",
         changed(rgba,
                 [](StripLayout &l) {
                     l.pitch = -20;
                     l.h = -3;
                 }),
         60, false},
        {"0 high", changed(rgba, [](StripLayout &l) { l.h = 0; }), 0, true},
        {"beyond the largest strip",
         changed(rgba,
                 [](StripLayout &l) {
                     l.w = 16384;
                     l.pitch = 65536;
                     l.h = 32768;
                 }),
         0, false},
        {"12 bits", changed(rgba, [](StripLayout &l) { l.bitsPerPixel = 12; }), 0, false},
        {"bytes that do not fit the bits",
         changed(rgba, [](StripLayout &l) { l.bytesPerPixel = 3; }), 0, false},
        {"overlapping masks", changed(rgba, [](StripLayout &l) { l.gmask = 0xFFFF; }), 0, false},
        {"a mask beyond the depth, as a grey PNG's with tRNS",
         changed(rgba,
                 [](StripLayout &l) {
                     l.bitsPerPixel = 24;
                     l.bytesPerPixel = 3;
                     l.pitch = 15;
                     l.amask = 0xFF000000;
                 }),
         45, true},
        {"a palette with 32 bits", changed(rgba, [](StripLayout &l) { l.colourCount = 2; }), 0,
         false},
        {"257 colours", changed(indexed, [](StripLayout &l) { l.colourCount = 257; }), 0, false},
        {"no palette for 8 bits", changed(indexed, [](StripLayout &l) { l.colourCount = -1; }), 0,
         false},
        {"a palette with masks, as a grey PNG's",
         changed(indexed,
                 [](StripLayout &l) {
                     l.rmask = 0xFF;
                     l.gmask = 0xFF00;
                     l.bmask = 0xFF0000;
                 }),
         0, true},
        {"a palette with overlapping masks",
         changed(indexed,
                 [](StripLayout &l) {
                     l.rmask = 0xE0;
                     l.gmask = 0x3C;
                 }),
         0, false},
        {"preallocated, as a surface 0 high over SDL 3",
         changed(rgba, [](StripLayout &l) { l.flags |= SDL_PREALLOC; }), 0, true},
        {"RLE, which no decoder asks for",
         changed(rgba, [](StripLayout &l) { l.flags |= SDL_RLEACCELOK; }), 0, false},
        {"an unknown flag", changed(rgba, [](StripLayout &l) { l.flags |= 0x40000000; }), 0, false},
        {"not a layout", changed(rgba, [](StripLayout &l) { l.magic = 0; }), 0, false},
    };
    for (const auto &c : cases) {
        const std::uint64_t bytes = c.bytes ? c.bytes : layoutPixelBytes(c.layout);
        EXPECT_EQ(layoutHolds(c.layout, bytes, max), c.holds) << c.name;
    }
}

// What any child may say of where its pixels are and how much came, on
// every system: inside the shared memory, aligned, the layout and no more.
TEST(WalledDecode, HandoverRulesHoldOnEverySystem)
{
    const std::uint64_t shared = 1 << 20;
    const struct {
        const char *name;
        std::uint64_t at, bytes;
        bool inside;
    } places[] = {
        {"at the start", 0, 4096, true},
        {"aligned, further in", 4096 + 16, 4096, true},
        {"ending at the end", shared - 4096, 4096, true},
        {"filling it all", 0, shared, true},
        {"none at the end", shared, 0, true},
        {"not aligned", 8, 4096, false},
        {"past the end", shared - 4096 + 16, 4096, false},
        {"starting beyond it", shared + 16, 0, false},
        {"so many that at + bytes wraps", 16, ~std::uint64_t{0} - 8, false},
    };
    for (const auto &p : places)
        EXPECT_EQ(pixelsInside(p.at, p.bytes, shared), p.inside) << p.name;
    EXPECT_FALSE(pixelsInside(0, 1, 0)) << "memory grown past its region counts as none";

    const StripLayout whole = layoutOf(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    const char *bytes = reinterpret_cast<const char *>(&whole);
    const struct {
        const char *name;
        std::size_t chunks[3];
        std::size_t layoutBytes;
        bool broken;
    } arrivals[] = {
        {"in one piece", {sizeof whole, 0, 0}, sizeof whole, false},
        {"a byte at a time, then the rest", {1, 1, sizeof whole - 2}, sizeof whole, false},
        {"short of a byte", {sizeof whole - 1, 0, 0}, sizeof whole - 1, false},
        {"a byte too many", {sizeof whole, 1, 0}, sizeof whole, true},
        {"too many in one piece", {sizeof whole - 1, 2, 0}, sizeof whole, true},
    };
    for (const auto &a : arrivals) {
        Handover h;
        std::string sent(bytes, sizeof whole);
        sent.push_back('x');
        sent.push_back('y');
        std::size_t from = 0;
        for (const std::size_t chunk : a.chunks) {
            takeFromChild(h, sent.data() + from, chunk);
            from += chunk;
        }
        EXPECT_EQ(h.layoutBytes, a.layoutBytes) << a.name;
        EXPECT_EQ(h.broken, a.broken) << a.name;
        if (!a.broken && h.layoutBytes == sizeof whole) {
            EXPECT_EQ(std::memcmp(&h.layout, &whole, sizeof whole), 0) << a.name;
        }
    }
}

} // namespace
