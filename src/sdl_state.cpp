/*
 * Asks SDL, after it has been used, for its last error and its video driver, and turns the answers
 * into text for a person. Both functions hand back a string by value and change nothing in SDL; an
 * empty one from invisibleDisplay means there is nothing to report.
 */
#include "sdl_state.h"

#include "library_defaults.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <iterator>

std::string sdlReason()
{
    std::string reason = SDL_GetError();
    if (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    // Tested after the full stop is dropped, so an error text of "." alone also gets the fallback.
    if (reason.empty()) {
        char driver[32] = "";
        reason = SDL_VideoDriverName(driver, sizeof driver)
                     ? "SDL's " + std::string(driver) + " video driver gave no reason"
                     : "SDL gave no reason";
    }
    return reason;
}

std::string invisibleDisplay()
{
    char driver[32] = "";
    if (isSet("SDL_VIDEODRIVER") || !SDL_VideoDriverName(driver, sizeof driver))
        return "";
    // SDL 2's invisible drivers, and the classic SDL 1.2's text-mode ones,
    // which would draw every frame as escape sequences on standard output.
    static const char *const unseen[] = {"offscreen", "dummy", "caca", "aalib"};
    // Only a driver on the list goes on to the display check.
    if (std::none_of(std::begin(unseen), std::end(unseen),
                     [&](const char *name) { return std::strcmp(driver, name) == 0; }))
        return "";
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return "no display could be reached through DISPLAY or WAYLAND_DISPLAY";
}
