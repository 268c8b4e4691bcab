#include "desktop_scale.h"
#include "library_defaults.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>

// Whether name, in $XDG_RUNTIME_DIR unless it is an absolute path, is a socket.
static bool socketInRuntimeFolder(const char *name)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!name || !*name || (name[0] != '/' && (!runtime || !*runtime)))
        return false;
    const std::string path = name[0] == '/' ? name : std::string(runtime) + "/" + name;
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// Whether libwayland would reach a compositor: the socket WAYLAND_DISPLAY
// names or, with none named, its default wayland-0, which SDL 3 tries unless
// the session is of another kind.
static bool waylandReachable()
{
    if (isSet("WAYLAND_DISPLAY"))
        return socketInRuntimeFolder(std::getenv("WAYLAND_DISPLAY"));
    const char *session = std::getenv("XDG_SESSION_TYPE");
    return (!session || !*session || strcasecmp(session, "wayland") == 0) &&
           socketInRuntimeFolder("wayland-0");
}

SdlStack loadedSdlStack()
{
    // RTLD_NOLOAD only looks: a library not loaded already stays unloaded.
    const auto loaded = [](const char *library) {
        void *handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    };
    if (loaded("libSDL3.so.0"))
        return SdlStack::compatOnSdl3;
    return loaded("libSDL2-2.0.so.0") ? SdlStack::compatOnSdl2 : SdlStack::classic;
}

static bool waylandNamedOrTaken = false;

bool waylandAsked()
{
    return waylandNamedOrTaken;
}

void setLibraryDefaults()
{
    StartupFacts facts;
    facts.stack = loadedSdlStack();
    const bool displaySet = isSet("DISPLAY");
    const bool wayland = waylandReachable();
    facts.videoDriverNamed = isSet("SDL_VIDEODRIVER");
    if (const char *drivers = preferredVideoDrivers(facts.stack, std::getenv("XDG_CURRENT_DESKTOP"),
                                                    displaySet, wayland);
        drivers && !facts.videoDriverNamed)
        setenv("SDL_VIDEODRIVER", drivers, 1);
    facts.target =
        expectedVideoTarget(facts.stack, std::getenv("SDL_VIDEODRIVER"), displaySet, wayland);
    facts.openGlAsked =
        asksForOpenGl(std::getenv("SDL_RENDER_DRIVER"), std::getenv("SDL_FRAMEBUFFER_ACCELERATION"),
                      std::getenv("SDL_OPENGL_LIBRARY"));
    // A bus at the runtime folder's standard place, as systemd's user session
    // and others put it, is found without autolaunching.
    facts.sessionBusFound = isSet("DBUS_SESSION_BUS_ADDRESS") || socketInRuntimeFolder("bus");
    // Only where the scale would be used: the connection costs a round trip or two.
    if (facts.stack != SdlStack::classic && facts.target == VideoTarget::x11 &&
        !isSet("SDL12COMPAT_WINDOW_SCALING"))
        facts.x11Scale = x11DesktopScale();
    waylandNamedOrTaken = facts.target == VideoTarget::wayland || isSet("WAYLAND_DISPLAY");
    for (const LibraryDefault &variable : libraryDefaults(facts))
        if (!isSet(variable.name))
            setenv(variable.name, variable.value.c_str(), 1);
}
