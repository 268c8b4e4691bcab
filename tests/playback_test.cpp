#include "canvas.h"
#include "playback.h"
#include "test_surfaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Stepping back from frame 0 of 3 must give 2, where C++'s remainder of -1 by 3 would be -1. With
// a single frame both directions stay on 0.
TEST(StepFrame, WrapsAtBothEnds)
{
    const struct {
        int32_t frame, delta, frameCount, expected;
    } cases[] = {
        {0, 1, 3, 1},  {1, 1, 3, 2}, {2, 1, 3, 0},  {0, -1, 3, 2},
        {2, -1, 3, 1}, {0, 1, 1, 0}, {0, -1, 1, 0}, {4094, 1, 4095, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stepFrame(c.frame, c.delta, c.frameCount), c.expected)
            << c.frame << " + " << c.delta << " of " << c.frameCount;
}

TEST(PaceDelay, SleepsOutTheRestOf33Milliseconds)
{
    // Ticks are unsigned 32-bit and wrap to 0, so the time passed must come from an unsigned
    // subtraction: from 0xFFFFFFF0 to 2 is 18 ms, which leaves 15. From 33 ms on the answer is 0;
    // 33 - 500 taken unsigned would be a huge delay.
    const struct {
        Uint32 start, now, expected;
    } cases[] = {
        {1000, 1000, 33},     {1000, 1001, 32},        {1000, 1032, 1},
        {1000, 1033, 0},      {1000, 1500, 0},         {0xFFFFFFF0u, 0x00000002u, 15},
        {0xFFFFFFFFu, 31, 1}, {0xFFFFFFF0u, 0x11u, 0}, {0xFFFFFFF0u, 0xFFFFFFF0u, 33},
    };
    for (const auto &c : cases)
        EXPECT_EQ(paceDelay(c.start, c.now), c.expected) << c.start << " -> " << c.now;
}

struct KeyCase {
    const char *name;
    // The values stand in the order currentFrame, paused, quitRequested.
    PlaybackState before;
    std::vector<SDLKey> keys;
    int32_t frameCount;
    PlaybackState after;
};

// Stepping leaves paused as it was, and it works while playing too. Escape only sets
// quitRequested, so keys after it still act: in the last case Right moves to frame 1 and Space
// pauses.
const KeyCase keyCases[] = {
    {"right while playing", {1, false, false}, {SDLK_RIGHT}, 3, {2, false, false}},
    {"right on the last frame while paused", {2, true, false}, {SDLK_RIGHT}, 3, {0, true, false}},
    {"left on frame 0 while paused", {0, true, false}, {SDLK_LEFT}, 3, {2, true, false}},
    {"left on frame 0 while playing", {0, false, false}, {SDLK_LEFT}, 5, {4, false, false}},
    {"two rights", {0, true, false}, {SDLK_RIGHT, SDLK_RIGHT}, 5, {2, true, false}},
    {"one frame", {0, false, false}, {SDLK_RIGHT, SDLK_LEFT, SDLK_LEFT}, 1, {0, false, false}},
    {"space pauses", {1, false, false}, {SDLK_SPACE}, 3, {1, true, false}},
    {"space resumes", {1, true, false}, {SDLK_SPACE}, 3, {1, false, false}},
    {"space twice", {1, false, false}, {SDLK_SPACE, SDLK_SPACE}, 3, {1, false, false}},
    {"escape", {1, true, false}, {SDLK_ESCAPE}, 3, {1, true, true}},
    {"escape with others",
     {0, false, false},
     {SDLK_ESCAPE, SDLK_RIGHT, SDLK_SPACE},
     3,
     {1, true, true}},
};

TEST(HandleKey, ChangesTheLoopState)
{
    for (const KeyCase &c : keyCases) {
        PlaybackState state = c.before;
        // The result says whether the key is bound, not whether something changed: with one frame
        // Right must still return true though the frame stays 0.
        for (SDLKey key : c.keys)
            EXPECT_TRUE(handleKey(state, key, c.frameCount)) << c.name;
        EXPECT_EQ(state.currentFrame, c.after.currentFrame) << c.name;
        EXPECT_EQ(state.paused, c.after.paused) << c.name;
        EXPECT_EQ(state.quitRequested, c.after.quitRequested) << c.name;
    }
}

TEST(HandleKey, UnboundKeysDoNothing)
{
    // Keypad digits are keys of their own in SDL and must not act as the digits of the main row.
    // The state starts on frame 1 of 3, so a step either way would show.
    for (SDLKey key : {SDLK_KP1, SDLK_KP2, SDLK_KP3, SDLK_KP4, SDLK_KP6, SDLK_q, SDLK_RETURN,
                       SDLK_UP, SDLK_DOWN, SDLK_LSHIFT, SDLK_4, SDLK_0}) {
        PlaybackState state{1, false, false};
        EXPECT_FALSE(handleKey(state, key, 3)) << SDL_GetKeyName(key);
        EXPECT_EQ(state.currentFrame, 1);
        EXPECT_FALSE(state.paused);
        EXPECT_FALSE(state.quitRequested);
    }
}

// Three frames of 10 x 10 and one column past them that is never shown. In
// each frame the two left columns are opaque, the third is half transparent
// and the rest is fully transparent, so the background shows through.
constexpr int frameWidth = 10;
constexpr int frames = 3;
// Each frame has a colour channel to itself, so a picture from the wrong frame cannot pass for the
// right one.
const Rgba frameColour[frames] = {{200, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 200, 255}};
const Rgba unusedColour = {200, 200, 0, 255};

Rgba stripPixel(int x, int)
{
    if (x >= frames * frameWidth)
        return unusedColour;
    // For example x = 12 is column 2 of frame 1: green with alpha 128.
    Rgba c = frameColour[x / frameWidth];
    const int column = x % frameWidth;
    c.a = column < 2 ? 255 : column == 2 ? 128 : 0;
    return c;
}

// What the window shows with frame over the given background.
Picture composed(int frame, Shown shown)
{
    // The lambda captures by value because it is used after composed has returned. Window column 3
    // of frame 2 is strip column 23, which is transparent, so the background is expected there.
    return [=](int x, int y) {
        return blendOver(stripPixel(frame * frameWidth + x, y), backgroundAt(shown, x, y));
    };
}

SDL_Event keyEvent(Uint8 type, SDLKey key)
{
    // Zeroed first, so the fields not set below hold no stray values.
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    return event;
}

SDL_Event press(SDLKey key)
{
    return keyEvent(SDL_KEYDOWN, key);
}

SDL_Event release(SDLKey key)
{
    return keyEvent(SDL_KEYUP, key);
}

SDL_Event plain(Uint8 type)
{
    SDL_Event event{};
    event.type = type;
    return event;
}

class Playback : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO), 0) << SDL_GetError();
        // 31 columns for 3 frames: the frame width rounds down to 10 and column 30 is left over.
        strip = makeStrip(frames * frameWidth + 1, 10, stripPixel);
        ASSERT_EQ(createCanvas(strip, frames), "");
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp stopped at a failed assertion, and
        // SDL_FreeSurface ignores null. The screen is not in the list because it belongs to SDL,
        // which frees it in SDL_Quit.
        for (SDL_Surface *s : {background, lightTile, darkTile, strip})
            SDL_FreeSurface(s);
        SDL_Quit();
    }
    static void push(const std::vector<SDL_Event> &events)
    {
        // Taken by value because SDL_PushEvent wants a pointer to a non-const event; SDL copies it
        // into the queue. A failed assertion leaves this function only, not the test that called
        // it.
        for (SDL_Event event : events)
            ASSERT_EQ(SDL_PushEvent(&event), 0);
    }
    static bool queueIsEmpty()
    {
        // Polling takes an event out if there is one, so a failed check also changes the queue.
        SDL_Event event;
        return SDL_PollEvent(&event) == 0;
    }
    SDL_Surface *strip = nullptr;
};

struct BatchCase {
    const char *name;
    std::vector<SDL_Event> events;
    int frame;
    Shown shown;
};

// Each batch is queued before the loop starts, so all of it lands in the first
// pass, which is also the last: the window keeps that pass's picture.
TEST_F(Playback, OneBatchEndingInEscape)
{
    const SDL_Event escape = press(SDLK_ESCAPE);
    // The loop starts on frame 0, and what follows Escape in the same batch still counts: Right
    // and 3 after it give frame 1 on the checker. Of several background keys the last one wins.
    const BatchCase cases[] = {
        {"escape alone", {escape}, 0, Shown::black},
        {"two rights", {press(SDLK_RIGHT), press(SDLK_RIGHT), escape}, 2, Shown::black},
        {"three rights wrap",
         {press(SDLK_RIGHT), press(SDLK_RIGHT), press(SDLK_RIGHT), escape},
         0,
         Shown::black},
        {"left wraps to the last frame", {press(SDLK_LEFT), escape}, 2, Shown::black},
        {"white", {press(SDLK_2), escape}, 0, Shown::white},
        {"checker", {press(SDLK_3), escape}, 0, Shown::checker},
        {"checker then black", {press(SDLK_3), press(SDLK_1), escape}, 0, Shown::black},
        {"escape first, then the rest",
         {escape, press(SDLK_RIGHT), press(SDLK_3)},
         1,
         Shown::checker},
        {"space twice",
         {press(SDLK_SPACE), press(SDLK_SPACE), press(SDLK_RIGHT), escape},
         1,
         Shown::black},
        {"keypad digits", {press(SDLK_KP2), press(SDLK_KP3), escape}, 0, Shown::black},
        {"releases", {release(SDLK_RIGHT), release(SDLK_2), escape}, 0, Shown::black},
        {"close request and mouse",
         {plain(SDL_QUIT), plain(SDL_MOUSEMOTION), plain(SDL_ACTIVEEVENT), press(SDLK_RIGHT),
          escape},
         1,
         Shown::black},
    };
    for (const BatchCase &c : cases) {
        // The canvas is made once for the whole test, so each case goes back to black instead of
        // keeping the background chosen by the one before.
        fillBlack();
        push(c.events);
        runPlayback(strip, frames);
        EXPECT_EQ(compareImage(screen, composed(c.frame, c.shown)), "") << c.name;
        EXPECT_TRUE(queueIsEmpty()) << c.name;
    }
}

// The window keeps the last pass's picture, and each pass blits the
// background over it: the background must cover it exactly, whatever lay
// there. Frame 0 is opaque red, frame 1 fully transparent, so after a pass
// of frame 1 the window is the background alone, with no trace of the red
// nor of the background before. From each background, every sequence of
// two background keys in one batch.
TEST_F(Playback, BackgroundsCoverWhatWasShownExactly)
{
    // Its frames are 10 x 10 like those of the fixture's strip, so the canvas made in SetUp fits
    // them.
    SDL_Surface *marked = makeStrip(2 * frameWidth, 10, [](int x, int) {
        return x < frameWidth ? Rgba{200, 0, 0, 255} : Rgba{};
    });
    const struct {
        SDLKey key;
        Shown shown;
    } backgrounds[] = {{SDLK_1, Shown::black}, {SDLK_2, Shown::white}, {SDLK_3, Shown::checker}};
    for (const auto &start : backgrounds) {
        for (const auto &first : backgrounds) {
            for (const auto &second : backgrounds) {
                const std::string name = std::string(SDL_GetKeyName(start.key)) + " then " +
                                         SDL_GetKeyName(first.key) + ", " +
                                         SDL_GetKeyName(second.key);
                push({press(start.key), press(SDLK_ESCAPE)});
                runPlayback(marked, 2);
                // The strip blends as SDL_image gave it: within 1 on the classic SDL.
                ASSERT_TRUE(nearColour(pixelAt(screen, 0, 0), {200, 0, 0, 255}))
                    << name << ": frame 0 not drawn";
                // The second run begins on frame 0 again, so one Right brings it to the
                // transparent frame. The canvas is not reset in between; the start background and
                // the red are what this run has to cover.
                push({press(first.key), press(second.key), press(SDLK_RIGHT), press(SDLK_ESCAPE)});
                runPlayback(marked, 2);
                EXPECT_EQ(
                    compareImage(
                        screen, [&](int x, int y) { return backgroundAt(second.shown, x, y); }, 0),
                    "")
                    << name;
            }
        }
    }
    SDL_FreeSurface(marked);
}

// Atomic because SDL may call the timer's function on a thread other than the test's.
std::atomic<bool> escapePushed{false};

Uint32 pushEscape(Uint32, void *)
{
    SDL_Event event = press(SDLK_ESCAPE);
    SDL_PushEvent(&event);
    escapePushed = true;
    // A result of 0 stops the timer, so just one Escape is sent.
    return 0;
}

// Escape arrives from a timer, several passes after the loop started. The
// strip has so many frames, each of its own red, that a loop which played
// on cannot be back on frame 0 when Escape comes, nor one that stayed
// paused anywhere else.
TEST_F(Playback, LaterEscape)
{
    constexpr int many = 60;
    // Each frame its own red.
    const auto frameRed = [](int x, int) { return Rgba{4 * (x / frameWidth), 100, 0, 255}; };
    SDL_Surface *manyFrames = makeStrip(many * frameWidth, 10, frameRed);
    const struct {
        const char *name;
        std::vector<SDL_Event> first;
        int frame; // -1: any but frame 0, as it played on
    } cases[] = {
        {"close request is ignored", {plain(SDL_QUIT)}, -1},
        {"paused on frame 0", {press(SDLK_SPACE)}, 0},
        {"paused after a step", {press(SDLK_SPACE), press(SDLK_LEFT)}, many - 1},
        {"space twice plays on", {press(SDLK_SPACE), press(SDLK_SPACE)}, -1},
    };
    for (const auto &c : cases) {
        escapePushed = false;
        push(c.first);
        SDL_TimerID timer = SDL_AddTimer(300, pushEscape, nullptr);
        ASSERT_NE(timer, nullptr);
        runPlayback(manyFrames, many);
        EXPECT_TRUE(escapePushed) << c.name << ": the loop ended before Escape";
        EXPECT_TRUE(queueIsEmpty()) << c.name << ": the loop ended with Escape still queued";
        const int shown = pixelAt(screen, 0, 0).r / 4;
        if (c.frame >= 0)
            EXPECT_EQ(shown, c.frame) << c.name;
        else
            EXPECT_NE(shown, 0) << c.name << ": still on frame 0";
        SDL_RemoveTimer(timer);
    }
    SDL_FreeSurface(manyFrames);
}

} // namespace
