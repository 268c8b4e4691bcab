#include "platform.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

void openStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        // Those below are open, so open gives this number.
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            (void)open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

static bool isSet(const char *variable)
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

// Whether $XDG_RUNTIME_DIR/bus is a socket: a session bus, as systemd's user
// session and others put it there.
static bool busInRuntimeFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat bus = {};
    return runtime && stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 &&
           S_ISSOCK(bus.st_mode);
}

void setLibraryDefaults()
{
    // Under the compat SDL 1.2, SDL 2 would present every flip through OpenGL;
    // its software renderer shows the same pixels with a sixth of the memory
    // and less than half the CPU.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    // Wherever the window ends up larger than the frame (a tiling window
    // manager, full screen, a scaled Wayland output) the compat SDL 1.2
    // scales the picture, linearly by default, which smears pixel art.
    setenv("SDL12COMPAT_SCALE_METHOD", "nearest", 0);
    // On Wayland, SDL 2.26 tells the compositor the fixed size (min = max)
    // only through libdecor; without it sway and other tiling compositors
    // tile the window to the whole output and stretch the frame. libdecor
    // still asks for the compositor's own decorations where there are some.
    setenv("SDL_VIDEO_WAYLAND_PREFER_LIBDECOR", "1", 0);
    if (!isSet("SDL_VIDEODRIVER"))
        setenv("CACA_DRIVER", "null", 0);
    // SDL 2 connects to the session bus; with none named, libdbus would
    // autolaunch one for the X display that outlives the program. A bus at
    // the runtime folder's standard place is found without autolaunching.
    if (!isSet("DBUS_SESSION_BUS_ADDRESS") && !busInRuntimeFolder())
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

static struct sigaction startupInterrupt = {};
static struct sigaction startupTerminate = {};

void keepStartupSignals()
{
    sigaction(SIGINT, nullptr, &startupInterrupt);
    sigaction(SIGTERM, nullptr, &startupTerminate);
}

void restoreStartupSignals()
{
    sigaction(SIGINT, &startupInterrupt, nullptr);
    sigaction(SIGTERM, &startupTerminate, nullptr);
}
