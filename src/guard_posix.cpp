#include "guard.h"

#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

// What the handlers use: set before they are installed, only read by them.
static int reportTo = STDERR_FILENO;
static const char *crashText = nullptr;
static std::size_t crashSize = 0;
static const char *slowText = nullptr;
static std::size_t slowSize = 0;

// A handler may only make async-signal-safe calls, whatever state the decoder
// left its heap in: one write of a line made beforehand, then _exit.
extern "C" void onCrash(int /*signal*/)
{
    (void)!write(reportTo, crashText, crashSize);
    _exit(1);
}

extern "C" void onAlarm(int /*signal*/)
{
    (void)!write(reportTo, slowText, slowSize);
    _exit(1);
}

// The alarm first, then the signals a crashing decoder raises.
static constexpr int guardedSignals[] = {SIGALRM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
static constexpr int guardedCount = sizeof guardedSignals / sizeof guardedSignals[0];

// Room for the handlers on a stack of their own, so that a decoder that
// overflowed its stack is caught too. SIGSTKSZ is no constant on recent C
// libraries, and arm64's signal frames are large.
static std::size_t altStackSize()
{
    long size = SIGSTKSZ;
#ifdef _SC_SIGSTKSZ
    size = std::max(size, sysconf(_SC_SIGSTKSZ));
#endif
    return static_cast<std::size_t>(size) + std::size_t{64} * 1024;
}

SDL_Surface *guardedLoad(const std::string &imagePath, const std::string &crashLine,
                         const std::string &slowLine)
{
    crashText = crashLine.data();
    crashSize = crashLine.size();
    slowText = slowLine.data();
    slowSize = slowLine.size();

    // The handlers write to a copy of the real standard error; the decoders'
    // own lines (libpng's, the C library's heap checks) go to /dev/null.
    const int realErr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    reportTo = realErr >= 0 ? realErr : STDERR_FILENO;
    const int devNull = realErr >= 0 ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (devNull >= 0) {
        dup2(devNull, STDERR_FILENO);
        close(devNull);
    }

    std::vector<char> altStack(altStackSize());
    stack_t ours = {};
    ours.ss_sp = altStack.data();
    ours.ss_size = altStack.size();
    stack_t previousStack = {};
    sigaltstack(&ours, &previousStack);

    // An alarm the launcher left pending and blocked would end the load at
    // once: setting the signal ignored first discards it.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous[guardedCount] = {};
    sigaction(SIGALRM, &ignore, &previous[0]);
    struct sigaction handler = {};
    handler.sa_flags = SA_ONSTACK;
    sigfillset(&handler.sa_mask);
    sigset_t guarded;
    sigemptyset(&guarded);
    for (int i = 0; i < guardedCount; ++i) {
        handler.sa_handler = guardedSignals[i] == SIGALRM ? onAlarm : onCrash;
        sigaction(guardedSignals[i], &handler, i == 0 ? nullptr : &previous[i]);
        sigaddset(&guarded, guardedSignals[i]);
    }
    // The launcher may have blocked any of them in the mask it passed on.
    sigset_t previousMask;
    sigprocmask(SIG_UNBLOCK, &guarded, &previousMask);

    const auto started = std::chrono::steady_clock::now();
    const unsigned previousAlarm = alarm(decodeSeconds);
    SDL_Surface *strip = IMG_Load(imagePath.c_str());
    alarm(0);

    for (int i = 0; i < guardedCount; ++i)
        sigaction(guardedSignals[i], &previous[i], nullptr);
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    sigaltstack(&previousStack, nullptr);
    if (realErr >= 0) {
        dup2(realErr, STDERR_FILENO);
        close(realErr);
    }
    reportTo = STDERR_FILENO;
    if (previousAlarm > 0) {
        // Re-armed with what it had left, and at least a second: it may have been due meanwhile.
        const auto spent = static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(
                                                     std::chrono::steady_clock::now() - started)
                                                     .count());
        alarm(previousAlarm > spent + 1 ? previousAlarm - spent : 1);
    }
    return strip;
}
