// What the program asks of the system and its libraries before SDL starts,
// and what it finds after. The bodies differ by platform: platform_posix.cpp.
#pragma once

#include <string>

// Started with a standard descriptor closed, the program would give its number
// to the next file it opens: the configuration file would become standard
// input, the X connection standard error, where libraries write. /dev/null
// takes each closed one first; where it cannot be opened, start-up goes on.
void openStandardDescriptors();

// Once SDL has started: why its video driver shows no window to a person (SDL
// 2 falls back to "offscreen" when it finds no display, the classic SDL 1.2
// to a text-mode driver), or "" when it does or when the user named that
// driver in SDL_VIDEODRIVER.
std::string invisibleDisplay();

// Before SDL starts: the libraries' defaults the program chooses, each only
// where the user has not set it. For the compat SDL 1.2: SDL 2's software
// renderer, whole blocks of the frame's pixels wherever it scales the
// picture, and libdecor on Wayland, through which the window's fixed size
// reaches the compositor. With no video driver named, a text-mode fallback
// of the classic SDL 1.2 is refused by invisibleDisplay, so libcaca is asked
// for its null driver, which leaves the terminal alone. With no session bus
// named or at $XDG_RUNTIME_DIR/bus, D-Bus is told there is none rather than
// starting one.
void setLibraryDefaults();

// Before SDL starts: keeps the dispositions of SIGINT and SIGTERM the program
// was started with.
void keepStartupSignals();

// After SDL has started: puts them back. SDL turns a default SIGINT or
// SIGTERM into a quit event, which playback ignores; put back, Ctrl+C and
// kill end the program, and a signal its launcher ignored stays ignored.
void restoreStartupSignals();
