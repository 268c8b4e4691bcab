// Running a program from a test: its output, its end, and a deadline on both.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

// One SDL_Flip of a program started with the flip probe: when it was called
// and the colour at the centre of the picture it shows.
struct Flip {
    Clock::time_point at;
    int r = 0, g = 0, b = 0;
};

struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;
    Clock::time_point started;
    bool ended = false; // reaped, with its wait status in status
    int status = 0;
    int probe = -1;          // the flip probe's pipe, when it was loaded
    std::string probeText;   // what came of it after the last whole line
    std::vector<Flip> flips; // read so far
};

// How a child is started beyond its command line and environment.
struct Launch {
    // The flip probe is loaded into the program (LD_PRELOAD) and reports its
    // flips on a pipe: how the tests see that it plays, on any architecture.
    bool probe = false;
    // Standard descriptors (0, 1, 2) the program starts without.
    std::vector<int> closed;
    // SIGINT and SIGTERM at their defaults, whatever the test inherited (a
    // background job of a non-interactive shell has SIGINT ignored).
    bool defaultSignals = false;
};

// The flip probe loaded, nothing closed.
const Launch withProbe = {true, {}};

struct Outcome {
    bool finished = false; // false: still running at the deadline, then killed
    int exitStatus = -1;   // when it exited
    int signal = 0;        // when a signal ended it
    std::string out, err;
    double seconds = 0;
};

// library as LD_PRELOAD can name it. ld.so splits LD_PRELOAD at blanks and
// colons, so a library in a folder whose path holds one (a build folder
// "strip view") is named through a link to it in a folder of its own under
// $TMPDIR or /tmp, whose path holds none; the links go when the test ends.
std::string preloadable(const std::string &library);

// For a program the tests start through a wrapper, a Windows program under
// Wine: the name the program itself sees it was started under (its Windows
// path), from STRIPVIEW_TEST_UNDER_WINE; null for a program started as it
// is. Such a program is no ELF process the flip probe could be loaded into,
// and the wrapper cannot hand it an argv[0] of the test's choosing: the
// cases that need either skip.
const char *nameUnderWine();

// Starts program in dir with argv as given (argv[0] included), standard input
// from /dev/null, the test's environment less the names in unset and plus the
// NAME=value entries in set.
Child startChild(const std::string &program, const std::vector<std::string> &argv,
                 const std::string &dir, const std::vector<std::string> &set,
                 const std::vector<std::string> &unset, const Launch &launch = {});

// True while the child has not ended; a child that ended is reaped.
bool stillRunning(Child &child);

// STRIPVIEW_TEST_SLOWDOWN, a whole factor of at least 1 (default 1) for a
// slow machine, an emulated one say. finishChild and waitFor multiply their
// bounds by it, so every bound on waiting for something to happen scales;
// spans in which nothing may happen, rates and the program's own limits
// (its 33 ms pass, its 10-second decode limit) do not.
int testSlowdown();

// Collects the child's output until it ends, or kills it once deadline
// (times the slowdown) has passed.
Outcome finishChild(Child &child, std::chrono::seconds deadline);

// Polls until done() holds or the time (times the slowdown) runs out; says which.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout);

// Adds the flips the probe has reported since the last call to child.flips.
void readFlips(Child &child);

// Polls until the probe has reported at least count flips in all, the child
// has ended or the time runs out; true in the first case.
bool waitForFlips(Child &child, std::size_t count, std::chrono::milliseconds timeout);

// The same for flips the probe stamped after since.
bool waitForFlipsAfter(Child &child, std::size_t count, Clock::time_point since,
                       std::chrono::milliseconds timeout);

// Polls until the program flips once more: it has reached its loop, or still plays.
bool waitUntilFlipping(Child &child, std::chrono::milliseconds timeout);

// Whether this kernel takes a seccomp filter, tried in a child of its own
// with one that allows everything (qemu's user mode takes none).
bool kernelTakesFilters();

// Whether the programs the tests start run under qemu's user mode (a cross
// build not booted on its own architecture), which takes every signal's
// disposition for itself.
bool underUserModeEmulation();

// Whether, in this build, the program catches signal itself: in the sanitizer
// build AddressSanitizer takes SIGSEGV, SIGBUS and SIGFPE, even sent by kill,
// and reports them, ending the program with status 1 instead of the signal.
constexpr bool caughtBySanitizer(int signal)
{
#ifdef __SANITIZE_ADDRESS__
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE;
#else
    (void)signal;
    return false;
#endif
}
