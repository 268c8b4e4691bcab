#include "platform.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

bool isSet(const char *variable)
{
    const char *value = std::getenv(variable);
    return value && value[0] != '\0';
}

std::string invisibleDisplay()
{
    char driver[32] = "";
    if (isSet("SDL_VIDEODRIVER") || !SDL_VideoDriverName(driver, sizeof driver))
        return "";
    // SDL 2's invisible drivers, and the classic SDL 1.2's text-mode ones,
    // which would draw every frame as escape sequences on standard output.
    static const char *const unseen[] = {"offscreen", "dummy", "caca", "aalib"};
    if (std::none_of(std::begin(unseen), std::end(unseen),
                     [&](const char *name) { return std::strcmp(driver, name) == 0; }))
        return "";
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return "no display could be reached through DISPLAY or WAYLAND_DISPLAY";
}

// Whether the length characters at text are word (in lower case), in any case.
static bool isWord(const char *text, std::size_t length, const char *word)
{
    if (length != std::strlen(word))
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

// The first entry of a comma-separated list, in lower case.
static std::string firstEntry(const char *list)
{
    std::string entry;
    for (const char *c = list; c && *c && *c != ','; ++c)
        entry.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
    return entry;
}

VideoTarget expectedVideoTarget(SdlStack stack, const char *videoDriver, bool displaySet,
                                bool waylandReachable)
{
    if (videoDriver && *videoDriver) {
        const std::string named = firstEntry(videoDriver);
        if (named == "x11")
            return VideoTarget::x11;
        return named == "wayland" ? VideoTarget::wayland : VideoTarget::other;
    }
    const bool wayland = waylandReachable && stack != SdlStack::classic;
    if (wayland && (stack == SdlStack::compatOnSdl3 || !displaySet))
        return VideoTarget::wayland;
    return displaySet ? VideoTarget::x11 : VideoTarget::other;
}

const char *preferredVideoDrivers(SdlStack stack, const char *currentDesktop, bool displaySet,
                                  bool waylandReachable)
{
    if (stack == SdlStack::classic || !displaySet || !waylandReachable)
        return nullptr;
    for (const char *entry = currentDesktop ? currentDesktop : ""; *entry;) {
        const char *end = std::strchr(entry, ':');
        const std::size_t length = end ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        if (stack == SdlStack::compatOnSdl2 && isWord(entry, length, "kde"))
            return "wayland,x11";
        if (stack == SdlStack::compatOnSdl3 && isWord(entry, length, "gnome"))
            return "x11,wayland";
        entry = end ? end + 1 : entry + length;
    }
    return stack == SdlStack::compatOnSdl3 ? "wayland,x11" : nullptr;
}

bool asksForOpenGl(const char *renderDriver, const char *framebufferAcceleration,
                   const char *openGlLibrary)
{
    for (const char *entry = renderDriver; entry && *entry;) {
        if (firstEntry(entry).rfind("opengl", 0) == 0)
            return true;
        entry = std::strchr(entry, ',');
        entry = entry ? entry + 1 : nullptr;
    }
    if (framebufferAcceleration && *framebufferAcceleration) {
        const std::string asked = firstEntry(framebufferAcceleration);
        if (asked != "0" && asked != "false" && asked != "software")
            return true;
    }
    return openGlLibrary && *openGlLibrary;
}

// An XSETTINGS number of bytes bytes at at, in the block's byte order.
static std::uint32_t settingsNumber(const unsigned char *at, int bytes, bool bigEndian)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint32_t{at[i]} << 8 * (bigEndian ? bytes - 1 - i : i);
    return value;
}

static std::size_t paddedTo4(std::size_t length)
{
    return (length + 3) / 4 * 4;
}

// The bytes a setting's value of type takes at at, room bytes before the
// block's end: an integer, a length-counted string padded to 4, or four
// 16-bit colour channels; 0 for an unknown type or one that does not fit.
static std::size_t settingValueSize(unsigned type, const unsigned char *at, std::size_t room,
                                    bool bigEndian)
{
    std::size_t needed = 0;
    if (type == 0)
        needed = 4;
    else if (type == 2)
        needed = 8;
    else if (type == 1 && room >= 4)
        needed = 4 + paddedTo4(settingsNumber(at, 4, bigEndian));
    return needed > 0 && needed <= room ? needed : 0;
}

int settingsScale(const unsigned char *settings, std::size_t size)
{
    // The block: byte order, 3 unused, serial, count; then each setting:
    // type, 1 unused, name length (16 bits), name padded to 4, serial, value.
    if (!settings || size < 12 || settings[0] > 1)
        return 0;
    const bool bigEndian = settings[0] == 1;
    const char wanted[] = "Gdk/WindowScalingFactor";
    const std::uint32_t count = settingsNumber(settings + 8, 4, bigEndian);
    std::size_t at = 12;
    for (std::uint32_t i = 0; i < count && size - at >= 4; ++i) {
        const unsigned type = settings[at];
        const std::size_t nameLength = settingsNumber(settings + at + 2, 2, bigEndian);
        const std::size_t valueAt = at + 4 + paddedTo4(nameLength) + 4;
        if (valueAt > size)
            return 0;
        const std::size_t valueSize =
            settingValueSize(type, settings + valueAt, size - valueAt, bigEndian);
        if (valueSize == 0)
            return 0;
        if (type == 0 && nameLength == sizeof wanted - 1 &&
            std::memcmp(settings + at + 4, wanted, nameLength) == 0) {
            const auto scale =
                static_cast<std::int32_t>(settingsNumber(settings + valueAt, 4, bigEndian));
            return scale >= 1 && scale <= maxX11Scale ? scale : 0;
        }
        at = valueAt + valueSize;
    }
    return 0;
}

std::vector<LibraryDefault> libraryDefaults(const StartupFacts &facts)
{
    std::vector<LibraryDefault> defaults;
    // Under the compat SDL 1.2, SDL 2 would present every flip through
    // OpenGL; its software renderer shows the same pixels with a sixth of the
    // memory and less than half the CPU. SDL 3's Wayland driver has no
    // framebuffer of its own and makes even a software renderer's window
    // surface through a GPU renderer, which 0 would forbid: no window at all.
    if (facts.stack != SdlStack::compatOnSdl3 || facts.target != VideoTarget::wayland)
        defaults.push_back({"SDL_FRAMEBUFFER_ACCELERATION", "0"});
    defaults.push_back({"SDL_RENDER_DRIVER", "software"});
    // sdl12-compat since 1.2.70 makes the window an OpenGL one whenever SDL's
    // first render driver is OpenGL, whatever the renderer asked for, and
    // SDL loads libGL and Mesa for it: 90 MB for nothing on X11. Naming no
    // library makes that window fail, and sdl12-compat makes it again
    // without OpenGL. /dev/null is no library, and nobody can make it one.
    if (facts.stack != SdlStack::classic && facts.target == VideoTarget::x11 && !facts.openGlAsked)
        defaults.push_back({"SDL_OPENGL_LIBRARY", "/dev/null"});
    // sdl2-compat sizes SDL 2 programs' windows on Wayland in the output's
    // pixels, as if it could not scale them: on a HiDPI output the frame would
    // show at half its size. Sized as on SDL 2, it shows at its size, each of
    // its pixels a block of the output's.
    if (facts.stack == SdlStack::compatOnSdl3)
        defaults.push_back({"SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY", "0"});
    // A desktop that leaves X11 programs unscaled on a HiDPI screen (GNOME
    // on Wayland, as Debian sets mutter up, or on Xorg) would show the
    // window at a fraction of its size; enlarged by the desktop's own whole
    // scale, the frame is its size again, each pixel a block of the screen's.
    if (facts.stack != SdlStack::classic && facts.target == VideoTarget::x11 && facts.x11Scale >= 2)
        defaults.push_back({"SDL12COMPAT_WINDOW_SCALING", std::to_string(facts.x11Scale)});
    // Wherever the window ends up larger than the frame (a tiling window
    // manager, full screen, a scaled Wayland output) the compat SDL 1.2
    // scales the picture, linearly by default, which smears pixel art.
    defaults.push_back({"SDL12COMPAT_SCALE_METHOD", "nearest"});
    // On Wayland, SDL 2.26 tells the compositor the fixed size (min = max)
    // only through libdecor; without it sway and other tiling compositors
    // tile the window to the whole output and stretch the frame. libdecor
    // still asks for the compositor's own decorations where there are some.
    defaults.push_back({"SDL_VIDEO_WAYLAND_PREFER_LIBDECOR", "1"});
    if (!facts.videoDriverNamed)
        defaults.push_back({"CACA_DRIVER", "null"});
    // SDL 2 connects to the session bus; with none named, libdbus would
    // autolaunch one for the X display that outlives the program.
    if (!facts.sessionBusFound)
        defaults.push_back({"DBUS_SESSION_BUS_ADDRESS", "disabled:"});
    return defaults;
}

std::string withoutStrayLines(const std::string &held, bool waylandAsked)
{
    if (waylandAsked)
        return held;
    // libwayland's line since 1.20, and before.
    static const char *const stray[] = {
        "error: XDG_RUNTIME_DIR is invalid or not set in the environment.",
        "error: XDG_RUNTIME_DIR not set in the environment.",
    };
    std::string kept;
    for (std::size_t at = 0; at < held.size();) {
        const std::size_t newline = held.find('\n', at);
        const std::size_t end = newline == std::string::npos ? held.size() : newline + 1;
        const std::string line =
            held.substr(at, (newline == std::string::npos ? end : newline) - at);
        if (std::none_of(std::begin(stray), std::end(stray),
                         [&](const char *text) { return line == text; }))
            kept.append(held, at, end - at);
        at = end;
    }
    return kept;
}
