#include "playback.h"

#include "canvas.h"

int32_t stepFrame(int32_t frame, int32_t delta, int32_t frameCount)
{
    const int32_t next = frame + delta;
    if (next >= frameCount)
        return 0;
    if (next < 0)
        return frameCount - 1;
    return next;
}

Uint32 paceDelay(Uint32 passStart, Uint32 now)
{
    const Uint32 elapsed = now - passStart;
    return elapsed < passMilliseconds ? passMilliseconds - elapsed : 0;
}

struct KeyBinding;

// What a key does, given its row of the table.
using KeyAction = void (*)(PlaybackState &state, int32_t frameCount, const KeyBinding &key);

// A row of the key table: the symbol, the frames it steps by or the
// background it paints, and what it does with them.
struct KeyBinding {
    SDLKey symbol;
    int32_t step;
    void (*paint)();
    KeyAction action;
};

static void requestQuit(PlaybackState &state, int32_t /*frameCount*/, const KeyBinding & /*key*/)
{
    state.quitRequested = true;
}

static void togglePause(PlaybackState &state, int32_t /*frameCount*/, const KeyBinding & /*key*/)
{
    state.paused = !state.paused;
}

static void stepBy(PlaybackState &state, int32_t frameCount, const KeyBinding &key)
{
    state.currentFrame = stepFrame(state.currentFrame, key.step, frameCount);
}

static void showBackground(PlaybackState & /*state*/, int32_t /*frameCount*/, const KeyBinding &key)
{
    key.paint();
}

// Only the symbol is compared; modifiers do not matter. The keypad digits have
// symbols of their own and stay unbound.
static const KeyBinding keys[] = {
    {SDLK_ESCAPE, 0, nullptr, requestQuit},   {SDLK_SPACE, 0, nullptr, togglePause},
    {SDLK_LEFT, -1, nullptr, stepBy},         {SDLK_RIGHT, 1, nullptr, stepBy},
    {SDLK_1, 0, fillBlack, showBackground},   {SDLK_2, 0, fillWhite, showBackground},
    {SDLK_3, 0, fillChecker, showBackground},
};

bool handleKey(PlaybackState &state, SDLKey symbol, int32_t frameCount)
{
    for (const KeyBinding &key : keys) {
        if (key.symbol == symbol) {
            key.action(state, frameCount, key);
            return true;
        }
    }
    return false;
}

void runPlayback(SDL_Surface *strip, int32_t frameCount)
{
    const int32_t frameWidth = strip->w / frameCount;
    PlaybackState state;

    for (;;) {
        const Uint32 passStart = SDL_GetTicks();

        // Every event is taken from the queue; only key presses act. The window's
        // close request is ignored: only Escape ends the loop.
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_KEYDOWN && event.key.state == SDL_PRESSED)
                handleKey(state, event.key.keysym.sym, frameCount);
        }

        SDL_Rect origin = {0, 0, 0, 0};
        SDL_BlitSurface(background, nullptr, screen, &origin);
        SDL_Rect source = {static_cast<Sint16>(state.currentFrame * frameWidth), 0,
                           static_cast<Uint16>(background->w), static_cast<Uint16>(background->h)};
        origin = {0, 0, 0, 0};
        SDL_BlitSurface(strip, &source, screen, &origin);

        if (!state.paused)
            state.currentFrame = stepFrame(state.currentFrame, 1, frameCount);

        // Flipping after the wait shows each picture 33 ms after its pass began,
        // however long the drawing took, so the frames reach the screen evenly.
        const Uint32 delay = paceDelay(passStart, SDL_GetTicks());
        if (delay > 0)
            SDL_Delay(delay);
        SDL_Flip(screen);

        if (state.quitRequested)
            return;
    }
}
