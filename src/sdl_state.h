// What SDL's state says once it has been asked for something: why it
// failed, and whether its video driver shows a window to a person.
#pragma once

#include <string>

// SDL's last error text, without the full stop some of them end with; when
// SDL gives none, which video driver gave none, as a reason a person can act on.
std::string sdlReason();

// Once SDL has started: why its video driver shows no window to a person (SDL
// 2 falls back to "offscreen" when it finds no display, the classic SDL 1.2
// to a text-mode driver), or "" when it does or when the user named that
// driver in SDL_VIDEODRIVER.
std::string invisibleDisplay();
