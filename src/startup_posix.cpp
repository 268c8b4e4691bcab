#include "startup.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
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
