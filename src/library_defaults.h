// The settings the program gives SDL and the libraries beneath it where the
// user has given none: which SDL stack is loaded, which display it will
// take, and the variables chosen for them. The choice is in
// library_defaults.cpp; what it is made from is read in
// library_defaults_posix.cpp and library_defaults_windows.cpp.
#pragma once

#include <string>
#include <vector>

// True when variable is set to something other than "".
bool isSet(const char *variable);

// The SDL 1.2 the program runs on: the classic one, or sdl12-compat over
// SDL 2 or over sdl2-compat and SDL 3.
enum class SdlStack : unsigned char { classic, compatOnSdl2, compatOnSdl3 };

// Before SDL starts: which stack is loaded. sdl12-compat and sdl2-compat load
// the library beneath them as they are loaded themselves.
SdlStack loadedSdlStack();

// The display system SDL is expected to open its window on.
enum class VideoTarget : unsigned char { x11, wayland, other };

// Where SDL on stack will open the window: the driver named in videoDriver
// (SDL_VIDEODRIVER, possibly a comma-separated list, first entry taken) or,
// with none named, SDL 3's choice (Wayland wherever a Wayland display is
// reachable, even with DISPLAY set) or SDL 2's and the classic SDL 1.2's
// (X11 wherever DISPLAY is set).
VideoTarget expectedVideoTarget(SdlStack stack, const char *videoDriver, bool displaySet,
                                bool waylandReachable);

// The video drivers SDL is asked to try where the user named none, or null
// for SDL's own order. In a KDE session on Wayland (currentDesktop is
// XDG_CURRENT_DESKTOP, a colon-separated list), SDL 2 would take Xwayland,
// where KWin makes the window taller than the frame and leaves it unscaled
// on a HiDPI screen: Wayland first, X11 where it cannot be reached after all.
// In a GNOME session on Wayland, SDL 3 would take Wayland and load the GPU
// stack for it, ten times the memory, where Xwayland shows the frame
// exactly, enlarged by the desktop's scale: X11 first. Elsewhere SDL 3
// takes Xwayland where the compositor lacks the fifo-v1 protocol (sway
// 1.12), for a GPU's pacing this program has no use for, in a window of the
// window manager's size: Wayland first, where the window is the frame.
const char *preferredVideoDrivers(SdlStack stack, const char *currentDesktop, bool displaySet,
                                  bool waylandReachable);

// Whether the user asked SDL for OpenGL: an OpenGL render driver in
// renderDriver, a framebuffer acceleration other than 0, false or software,
// or an OpenGL library named. Unset and empty values ask for nothing.
bool asksForOpenGl(const char *renderDriver, const char *framebufferAcceleration,
                   const char *openGlLibrary);

// What setLibraryDefaults finds before SDL starts.
struct StartupFacts {
    SdlStack stack = SdlStack::compatOnSdl2;
    VideoTarget target = VideoTarget::other;
    bool videoDriverNamed = false;
    bool openGlAsked = false;
    bool sessionBusFound = false; // named, or at $XDG_RUNTIME_DIR/bus
    int x11Scale = 0;             // what the desktop asks X11 programs to scale by; 0 unknown
};

// One variable the program sets for its libraries where the user has not.
struct LibraryDefault {
    const char *name;
    std::string value;
};

// The libraries' defaults the program chooses, from what it found. For the
// compat SDL 1.2: SDL's software renderer (on SDL 3's Wayland, which
// presents every window through a GPU renderer, without forbidding that);
// on X11, no OpenGL library, which sdl12-compat since 1.2.70 would load for
// every window; whole blocks of the frame's pixels wherever it scales the
// picture; on SDL 3's Wayland, the window sized in the output's logical
// units, as SDL 2 sizes it; libdecor on Wayland, through which the window's
// fixed size reaches the compositor. With no video driver named, a text-mode
// fallback of the classic SDL 1.2 is refused by invisibleDisplay, so libcaca
// is asked for its null driver, which leaves the terminal alone. With no
// session bus found, D-Bus is told there is none rather than starting one.
// On X11, where the desktop asks programs to draw at a scale of 2 or more
// and leaves the scaling to them, the compat SDL 1.2 enlarges the window by it.
std::vector<LibraryDefault> libraryDefaults(const StartupFacts &facts);

// Before SDL starts, which takes a copy of the environment as it starts:
// sets libraryDefaults for what it finds, each variable only where the user
// has not set it (an empty value counts as not set, as SDL reads it).
void setLibraryDefaults();

// Once setLibraryDefaults has looked: whether a Wayland display was named,
// or SDL is to take Wayland; then libwayland's lines tell why it could not
// be reached.
bool waylandAsked();
