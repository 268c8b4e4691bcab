#include "canvas.h"
#include "sdl_state.h"
#include "test_surfaces.h"

#include <gtest/gtest.h>

namespace {

const Rgba black = {0, 0, 0, 255};
const Rgba white = {255, 255, 255, 255};
const Rgba light = {153, 153, 153, 255};
const Rgba dark = {102, 102, 102, 255};

Rgba checkerAt(int x, int y)
{
    return backgroundAt(Shown::checker, x, y);
}

struct CanvasSize {
    int stripWidth, stripHeight, frameCount;
    int frameWidth;
};

const CanvasSize canvasSizes[] = {
    {64, 16, 4, 16}, // cells fit exactly
    {41, 11, 3, 13}, // cut off at the right and bottom; two unused columns
    {10, 3, 2, 5},   // one cell, narrower and lower than 8
    {1, 1, 1, 1},    {24, 20, 1, 24},
};

class Canvas : public testing::TestWithParam<CanvasSize> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        const CanvasSize &size = GetParam();
        strip = makeStrip(size.stripWidth, size.stripHeight, [](int, int) { return Rgba{}; });
        ASSERT_EQ(createCanvas(strip, size.frameCount), "");
    }
    void TearDown() override
    {
        for (SDL_Surface *s : {background, lightTile, darkTile, strip})
            SDL_FreeSurface(s);
        SDL_Quit();
    }
    SDL_Surface *strip = nullptr;
};

TEST_P(Canvas, SurfacesAreOneFrameInSize)
{
    const CanvasSize &size = GetParam();
    for (SDL_Surface *s : {screen, background}) {
        EXPECT_EQ(s->w, size.frameWidth);
        EXPECT_EQ(s->h, size.stripHeight);
    }
    EXPECT_EQ(screen->format->BitsPerPixel, 32);
    const auto only = [](Rgba colour) { return [colour](int, int) { return colour; }; };
    EXPECT_EQ(compareImage(lightTile, only(light), 0), "");
    EXPECT_EQ(compareImage(darkTile, only(dark), 0), "");
}

// Opaque fills and copies are exact: a blend would keep a trace of what
// lay underneath (the classic SDL 1.2 keeps about 1/256 of it).
TEST_P(Canvas, BackgroundsCoverEveryPixel)
{
    const auto only = [](Rgba colour) { return [colour](int, int) { return colour; }; };
    EXPECT_EQ(compareImage(background, only(black), 0), "") << "first background";
    fillWhite();
    EXPECT_EQ(compareImage(background, only(white), 0), "");
    fillChecker();
    EXPECT_EQ(compareImage(background, checkerAt, 0), "") << "checker after white";
    fillChecker();
    EXPECT_EQ(compareImage(background, checkerAt, 0), "") << "checker twice";
    fillBlack();
    EXPECT_EQ(compareImage(background, only(black), 0), "") << "black after checker";
    fillChecker();
    EXPECT_EQ(compareImage(background, checkerAt, 0), "") << "checker after black";
    fillWhite();
    EXPECT_EQ(compareImage(background, only(white), 0), "") << "white after checker";
    for (int y = 0; y < background->h; ++y)
        for (int x = 0; x < background->w; ++x)
            ASSERT_EQ(pixelAt(background, x, y).a, 255) << x << "," << y;
}

// A background operation that drew into the window itself would show the
// new background before the pass that composes it.
TEST_P(Canvas, BackgroundChangesLeaveTheWindowAlone)
{
    const Rgba marker = {10, 200, 30, 255};
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 10, 200, 30));
    for (void (*fill)() : {fillWhite, fillChecker, fillBlack}) {
        fill();
        EXPECT_EQ(compareImage(screen, [&](int, int) { return marker; }), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Canvas, testing::ValuesIn(canvasSizes), [](const auto &info) {
    return std::to_string(info.param.frameWidth) + "x" + std::to_string(info.param.stripHeight);
});

TEST(CheckerCell, LightAtTopLeftAndAlternating)
{
    const struct {
        int x, y;
        bool light;
    } cells[] = {{0, 0, true},   {7, 7, true},  {8, 0, false},  {0, 8, false},  {8, 8, true},
                 {15, 0, false}, {16, 0, true}, {16, 9, false}, {23, 23, true}, {31, 16, false}};
    for (const auto &c : cells)
        EXPECT_EQ(isLightCell(c.x, c.y), c.light) << c.x << "," << c.y;
}

// The tests' own reader of pixels, on every size of pixel it claims to read.
TEST(PixelAt, ReadsTwoThreeAndFourBytePixels)
{
    const struct {
        int bits;
        Uint32 red, green, blue;
        int tolerance; // of the channels' fewer bits
    } cases[] = {
        {16, 0xF800, 0x07E0, 0x001F, 8},
        {24, 0x0000FF, 0x00FF00, 0xFF0000, 0},
        {24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
        {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
    };
    for (const auto &c : cases) {
        SDL_Surface *surface =
            SDL_CreateRGBSurface(SDL_SWSURFACE, 3, 2, c.bits, c.red, c.green, c.blue, 0);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_Rect one = {2, 1, 1, 1};
        SDL_FillRect(surface, &one, SDL_MapRGB(surface->format, 200, 100, 50));
        const Rgba got = pixelAt(surface, 2, 1);
        EXPECT_TRUE(nearColour(got, {200, 100, 50, 255}, c.tolerance))
            << c.bits << " bits: " << got.r << "," << got.g << "," << got.b;
        EXPECT_EQ(pixelAt(surface, 1, 1).r, 0) << c.bits << " bits: the pixel before";
        SDL_FreeSurface(surface);
    }
}

// SDL's reason as a message shows it: without its full stop, and never
// empty: a window refused without a word names the driver that refused it.
TEST(SdlReason, NamesTheDriverWhenSdlGivesNoReason)
{
    SDL_SetError("Out of memory.");
    EXPECT_EQ(sdlReason(), "Out of memory") << "before SDL starts";
    SDL_ClearError();
    EXPECT_EQ(sdlReason(), "SDL gave no reason") << "before SDL starts";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_ClearError();
    EXPECT_EQ(sdlReason(), "SDL's dummy video driver gave no reason");
    SDL_SetError("Couldn't find matching render driver");
    EXPECT_EQ(sdlReason(), "Couldn't find matching render driver");
    SDL_Quit();
}

} // namespace
