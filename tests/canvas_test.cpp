#include "canvas.h"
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
    EXPECT_EQ(compareImage(lightTile, [](int, int) { return light; }), "");
    EXPECT_EQ(compareImage(darkTile, [](int, int) { return dark; }), "");
}

TEST_P(Canvas, BackgroundsCoverEveryPixel)
{
    const auto only = [](Rgba colour) { return [colour](int, int) { return colour; }; };
    EXPECT_EQ(compareImage(background, only(black)), "") << "first background";
    fillWhite();
    EXPECT_EQ(compareImage(background, only(white)), "");
    fillChecker();
    EXPECT_EQ(compareImage(background, checkerAt), "");
    fillChecker();
    EXPECT_EQ(compareImage(background, checkerAt), "") << "checker twice";
    fillBlack();
    EXPECT_EQ(compareImage(background, only(black)), "") << "black after checker";
    fillChecker();
    fillWhite();
    EXPECT_EQ(compareImage(background, only(white)), "") << "white after checker";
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

} // namespace
