// The playback loop: input, composing, advancing and pacing, about 30 passes a second.
#pragma once

#include <SDL.h>
#include <cstdint>

// Time one pass spends from its start to the end of its wait, in milliseconds.
constexpr Uint32 passMilliseconds = 33;

// The state the loop carries from pass to pass.
struct PlaybackState {
    int32_t currentFrame = 0;
    bool paused = false;
    bool quitRequested = false;
};

// The frame delta steps from frame, wrapping around at both ends of 0 .. frameCount - 1.
int32_t stepFrame(int32_t frame, int32_t delta, int32_t frameCount);

// How long to sleep at the end of a pass that started at passStart when the clock
// now reads now; correct across the wrap of the 32-bit millisecond counter.
Uint32 paceDelay(Uint32 passStart, Uint32 now);

// Applies the key table's action for symbol to state; false when the key is not bound.
// The background keys repaint the canvas's background.
bool handleKey(PlaybackState &state, SDLKey symbol, int32_t frameCount);

// Plays the strip over the background until Escape is pressed.
void runPlayback(SDL_Surface *strip, int32_t frameCount);
