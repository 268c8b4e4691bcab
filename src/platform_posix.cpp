#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// A crash's signal ends the program, never with status 0.
void endCrashesWithFailure() {}

void openStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        // Those below are open, so open gives this number.
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            (void)open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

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

std::vector<std::string> commandLine(int argc, char *argv[])
{
    return std::vector<std::string>(argv, argv + argc);
}

std::FILE *openForReading(const std::string &path)
{
    return std::fopen(path.c_str(), "r");
}

void writeStandardError(const std::string &text)
{
    // Standard error is unbuffered: the text goes out in one write. Nothing
    // is left to tell when standard error itself fails.
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
}

void holdTheMessage() {}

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
    for (const LibraryDefault &variable : libraryDefaults(facts))
        if (!isSet(variable.name))
            setenv(variable.name, variable.value.c_str(), 1);
}

// What SDL takes over as it starts where it finds a signal at its default:
// SIGINT and SIGTERM, which it turns into a quit event that playback
// ignores; and the classic SDL 1.2's parachute, SIGSEGV, SIGBUS, SIGFPE and
// SIGQUIT, whose handler shuts SDL down from wherever the signal came (from
// inside Xlib it waits for ever on Xlib's lock), and SIGALRM, which it sets
// ignored.
static const int startupSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGALRM};
static struct sigaction startupActions[std::size(startupSignals)] = {};

// Ends the program by the signal that came, at its default action, as it
// would have ended without the handler.
static void endBySignal(int signal)
{
    (void)std::signal(signal, SIG_DFL);
    (void)std::raise(signal);
}

void keepStartupSignals()
{
    // SDL sets its own handlers only over a default one: this one, in place
    // of the default while SDL starts, keeps SDL's out and still ends the
    // program. A signal the launcher left ignored stays ignored.
    struct sigaction ending = {};
    ending.sa_handler = endBySignal;
    sigemptyset(&ending.sa_mask);
    for (std::size_t i = 0; i < std::size(startupSignals); ++i)
        if (sigaction(startupSignals[i], nullptr, &startupActions[i]) == 0 &&
            startupActions[i].sa_handler == SIG_DFL)
            sigaction(startupSignals[i], &ending, nullptr);
}

void restoreStartupSignals()
{
    for (std::size_t i = 0; i < std::size(startupSignals); ++i)
        sigaction(startupSignals[i], &startupActions[i], nullptr);
}

static int heldError = -1;             // the real standard error, while it is held back
static std::FILE *heldLines = nullptr; // what was written meanwhile, in a file of no name

void holdStandardError()
{
    heldLines = std::tmpfile();
    heldError = heldLines ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    if (heldError < 0 || dup2(fileno(heldLines), STDERR_FILENO) < 0) {
        if (heldLines)
            (void)std::fclose(heldLines);
        if (heldError >= 0)
            close(heldError);
        heldLines = nullptr;
        heldError = -1;
    }
}

void releaseStandardError(bool write)
{
    if (heldError < 0)
        return;
    dup2(heldError, STDERR_FILENO);
    close(heldError);
    heldError = -1;
    if (write) {
        char buffer[4096];
        ssize_t got = 0;
        for (off_t at = 0; (got = pread(fileno(heldLines), buffer, sizeof buffer, at)) > 0;
             at += got)
            (void)!::write(STDERR_FILENO, buffer, static_cast<std::size_t>(got));
    }
    (void)std::fclose(heldLines);
    heldLines = nullptr;
}
