// What the program asks of the system and its libraries before SDL starts,
// and what it finds after. What every platform shares is in platform.cpp;
// the bodies that differ are in platform_posix.cpp and platform_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// A crash anywhere in the program ends it with a failure status: on
// Windows an unhandled exception ends it with status 1 (Wine would report
// some crashes as status 0); elsewhere a crash's signal does so already.
void endCrashesWithFailure();

// Started with a standard descriptor closed, the program would give its number
// to the next file it opens: the configuration file would become standard
// input, the X connection standard error, where libraries write. /dev/null
// takes each closed one first; where it cannot be opened, start-up goes on.
void openStandardDescriptors();

// The command line as UTF-8, the program's name first. On Windows, main's
// argv is in the ANSI code page, which turns letters outside it into '?':
// the system's UTF-16 command line is read instead.
std::vector<std::string> commandLine(int argc, char *argv[]);

// Opens the file path names (UTF-8) to read its bytes as they are; null when
// it cannot be opened.
std::FILE *openForReading(const std::string &path);

// Writes text to standard error at once, in one write: as UTF-8 bytes to a
// file or pipe, as characters to a Windows console.
void writeStandardError(const std::string &text);

// After a start-up failure's line: a Windows console that belongs to this
// program alone (started from Explorer, a file dropped on it) closes as it
// ends, so the line is kept on screen until a key is pressed. Elsewhere,
// and from a terminal, nothing.
void holdTheMessage();

// Once SDL has started: why its video driver shows no window to a person (SDL
// 2 falls back to "offscreen" when it finds no display, the classic SDL 1.2
// to a text-mode driver), or "" when it does or when the user named that
// driver in SDL_VIDEODRIVER.
std::string invisibleDisplay();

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

// The scale an XSETTINGS block (the _XSETTINGS_SETTINGS property its
// manager publishes) asks X11 programs to draw at: its whole-number
// Gdk/WindowScalingFactor, from 1 to maxX11Scale; 0 when the block holds none
// or does not hold together.
int settingsScale(const unsigned char *settings, std::size_t size);
constexpr int maxX11Scale = 8;

// Before SDL starts, on X11: the desktop's scale for X11 programs, read from
// its XSETTINGS manager on the display DISPLAY names (GNOME's and KDE's
// settings daemons run one); 0 when there is no display, no Xlib or no manager.
int x11DesktopScale();

// Before SDL starts, which takes a copy of the environment as it starts:
// sets libraryDefaults for what it finds, each variable only where the user
// has not set it (an empty value counts as not set, as SDL reads it).
void setLibraryDefaults();

// True when variable is set to something other than "".
bool isSet(const char *variable);

// Before SDL starts: keeps the dispositions of SIGINT, SIGTERM, SIGQUIT,
// SIGSEGV, SIGBUS, SIGFPE and SIGALRM the program has, and sets each one at
// its default to a handler of the program's own that ends it by the signal,
// so that SDL, which takes over only default ones, sets none of its own: a
// signal ends the program at every moment of SDL's start as by its default.
// On Windows, where SDL sets none, SIGINT's and SIGTERM's are kept alone.
void keepStartupSignals();

// After SDL has started: puts the dispositions back as they were, so that
// Ctrl+C, kill and a crash end the program by their signal while it plays,
// and a signal its launcher ignored stays ignored.
void restoreStartupSignals();

// While SDL starts: what is written to standard error (SDL's and its
// libraries' own lines) is held back.
void holdStandardError();

// After the strip is known: standard error is put back, and what was held
// back written to it when write is true, dropped otherwise.
void releaseStandardError(bool write);
