// The C library's signal functions on Windows: no sigaction, and only
// signal's own dispositions to keep.
#include "startup.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <io.h>

static LONG WINAPI endWithFailure(EXCEPTION_POINTERS * /*exception*/)
{
    TerminateProcess(GetCurrentProcess(), 1);
    return EXCEPTION_EXECUTE_HANDLER;
}

void endCrashesWithFailure()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(endWithFailure);
}

void openStandardDescriptors()
{
    // A program started without standard handles (from a service, say) has
    // descriptors 0 to 2 unbound: NUL takes them, as /dev/null does elsewhere.
    const char *const modes[] = {"r", "w", "w"};
    FILE *const streams[] = {stdin, stdout, stderr};
    for (int fd = 0; fd <= 2; ++fd)
        if (_get_osfhandle(fd) == -1)
            (void)!freopen("NUL", modes[fd], streams[fd]);
}

using Handler = void (*)(int);
static Handler startupInterrupt = SIG_DFL;
static Handler startupTerminate = SIG_DFL;

void keepStartupSignals()
{
    startupInterrupt = signal(SIGINT, SIG_DFL);
    signal(SIGINT, startupInterrupt);
    startupTerminate = signal(SIGTERM, SIG_DFL);
    signal(SIGTERM, startupTerminate);
}

void restoreStartupSignals()
{
    signal(SIGINT, startupInterrupt);
    signal(SIGTERM, startupTerminate);
}
