#include "startup.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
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

static struct sigaction startupInterrupt = {};
static struct sigaction startupTerminate = {};
static sigset_t startupMask;

void keepStartupSignals()
{
    sigaction(SIGINT, nullptr, &startupInterrupt);
    sigaction(SIGTERM, nullptr, &startupTerminate);
    // Held until the dispositions are back: SDL's handlers, which it sets
    // as it starts, would turn one that came meanwhile into a quit event.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigprocmask(SIG_BLOCK, &held, &startupMask);
}

void restoreStartupSignals()
{
    sigaction(SIGINT, &startupInterrupt, nullptr);
    sigaction(SIGTERM, &startupTerminate, nullptr);
    sigprocmask(SIG_SETMASK, &startupMask, nullptr);
}
