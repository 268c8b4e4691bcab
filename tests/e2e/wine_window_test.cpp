// The Windows program under Wine, in a real window on the test's X server.
// A PE program is no ELF process the flip probe could be loaded into, so
// here what it plays is judged from the window's pixels alone. Without a
// window manager Wine gives its window the keyboard only under the pointer.
#include "window_toolkit.h"

#include <thread>

namespace {

using namespace std::chrono_literals;

// Starts the program under Wine on the configuration text and waits for its
// window, with the pointer over it.
void launchUnderWine(Viewer &viewer, const std::string &config)
{
    viewer.child = startChild(STRIPVIEW_BINARY, {STRIPVIEW_BINARY, writeConfig(config)},
                              FIXTURES_DIR "/e2e", {"DISPLAY=" + displayName}, {"SDL_VIDEODRIVER"});
    // Wine's start takes seconds of its own.
    ASSERT_TRUE(waitFor(
        [&] {
            viewer.window = findWindowOf("stripview");
            return viewer.window != 0 || !stillRunning(viewer.child);
        },
        4 * pictureTimeout))
        << "no window appeared";
    ASSERT_NE(viewer.window, 0u) << "stripview ended: " << finishChild(viewer.child, 1s).err;
    viewer.at = geometryOf(viewer.window);
    XTestFakeMotionEvent(display, -1, viewer.at.x + viewer.at.width / 2,
                         viewer.at.y + viewer.at.height / 2, CurrentTime);
    XFlush(display);
}

// The frame of frames.png the window settles on: five readings a tenth of a
// second apart that show the same one, which playback never holds that long.
int settledFrame(const Viewer &viewer)
{
    int frame = -1;
    waitFor(
        [&] {
            frame = frameShown(grab(viewer.at));
            for (int i = 0; i < 4 && frame >= 0; ++i) {
                std::this_thread::sleep_for(100ms);
                if (frameShown(grab(viewer.at)) != frame)
                    return false;
            }
            return frame >= 0;
        },
        pictureTimeout);
    return frame;
}

std::string skipUnlessUnderWine()
{
    return nameUnderWine() ? ""
                           : "only for the Windows program under Wine (STRIPVIEW_TEST_UNDER_WINE)";
}

TEST(UnderWine, PlaysPausesAndSteps)
{
    if (const std::string why = skipUnlessUnderWine(); !why.empty())
        GTEST_SKIP() << why;
    Viewer viewer;
    ASSERT_NO_FATAL_FAILURE(launchUnderWine(viewer, "frames.png 6"));
    EXPECT_EQ(viewer.at.width, 10);
    EXPECT_EQ(viewer.at.height, 10);
    int frame = -1;
    ASSERT_TRUE(waitFor([&] { return (frame = frameShown(grab(viewer.at))) >= 0; }, pictureTimeout))
        << "no frame of the strip in the window";
    EXPECT_TRUE(waitFor([&] { return frameShown(grab(viewer.at)) != frame; }, pictureTimeout))
        << "it does not play";

    pressKey(XK_space);
    frame = settledFrame(viewer);
    ASSERT_GE(frame, 0) << "Space did not pause";
    for (const auto &[key, step] :
         {std::pair{XK_Right, 1}, {XK_Right, 1}, {XK_Left, frameCount - 1}}) {
        pressKey(key);
        frame = (frame + step) % frameCount;
        EXPECT_EQ(waitForFrame(viewer, frame), frame) << XKeysymToString(key);
    }
    const Outcome o = escape(viewer);
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_EQ(o.err, "");
}

TEST(UnderWine, ExactBackgrounds)
{
    if (const std::string why = skipUnlessUnderWine(); !why.empty())
        GTEST_SKIP() << why;
    Viewer viewer;
    ASSERT_NO_FATAL_FAILURE(launchUnderWine(viewer, "blend.png 2"));
    pressKey(XK_space);
    const int frame = pausedBlendFrame(viewer, [](int f) { return blendFrame(f, Shown::black); });
    ASSERT_GE(frame, 0) << "black first: " << compare(grab(viewer.at), blendFrame(0, Shown::black));
    for (const auto &[key, shown] :
         {std::pair{XK_2, Shown::white}, {XK_3, Shown::checker}, {XK_1, Shown::black}}) {
        pressKey(key);
        EXPECT_EQ(waitForPicture(viewer, blendFrame(frame, shown)), "") << XKeysymToString(key);
    }
    EXPECT_EQ(escape(viewer).exitStatus, 0);
}

// The zip's SDL_image draws a grey PNG's transparent grey as libpng decodes
// it: see-through, the rest its grey (SDL_image 1.2 as released shows false
// colours and nothing see-through).
TEST(UnderWine, GreyTransparentColour)
{
    if (const std::string why = skipUnlessUnderWine(); !why.empty())
        GTEST_SKIP() << why;
    Viewer viewer;
    ASSERT_NO_FATAL_FAILURE(launchUnderWine(viewer, "grey-keyed.png 1"));
    for (const auto &[key, shown] : {std::pair{XK_1, Shown::black}, {XK_2, Shown::white}}) {
        pressKey(key);
        const Picture expected = [shown = shown](int x, int y) {
            return x < 10 ? Rgba{180, 180, 180, 255} : backgroundAt(shown, x, y);
        };
        EXPECT_EQ(waitForPicture(viewer, expected), "") << XKeysymToString(key);
    }
    EXPECT_EQ(escape(viewer).exitStatus, 0);
}

} // namespace
