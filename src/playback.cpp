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

static void requestQuit(PlaybackState &state, int32_t /*frameCount*/)
{
    state.quitRequested = true;
}

static void togglePause(PlaybackState &state, int32_t /*frameCount*/)
{
    state.paused = !state.paused;
}

static void stepBack(PlaybackState &state, int32_t frameCount)
{
    state.currentFrame = stepFrame(state.currentFrame, -1, frameCount);
}

static void stepForward(PlaybackState &state, int32_t frameCount)
{
    state.currentFrame = stepFrame(state.currentFrame, 1, frameCount);
}

static void showBlack(PlaybackState & /*state*/, int32_t /*frameCount*/)
{
    fillBlack();
}

static void showWhite(PlaybackState & /*state*/, int32_t /*frameCount*/)
{
    fillWhite();
}

static void showChecker(PlaybackState & /*state*/, int32_t /*frameCount*/)
{
    fillChecker();
}

struct KeyBinding {
    SDLKey symbol;
    void (*action)(PlaybackState &state, int32_t frameCount);
};

// Only the symbol is compared; modifiers do not matter. The keypad digits have
// symbols of their own and stay unbound.
static const KeyBinding keys[] = {
    {SDLK_ESCAPE, requestQuit}, {SDLK_SPACE, togglePause}, {SDLK_LEFT, stepBack},
    {SDLK_RIGHT, stepForward},  {SDLK_1, showBlack},       {SDLK_2, showWhite},
    {SDLK_3, showChecker},
};

bool handleKey(PlaybackState &state, SDLKey symbol, int32_t frameCount)
{
    for (const KeyBinding &key : keys) {
        if (key.symbol == symbol) {
            key.action(state, frameCount);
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
