/*
 * Runs programs for the tests with fork and execve, and turns what comes back through pipes into
 * an Outcome and a list of flips. startChild builds the environment and returns a Child holding
 * the read ends of the pipes; the waiting functions poll that Child through waitFor, and
 * finishChild drains, reaps and closes it, so it comes last. The Child carries the state between
 * calls: ended keeps a process from being reaped twice, and probeText keeps a line that has
 * arrived only in part. finishChild and waitFor stretch their bounds by testSlowdown, so callers
 * pass unscaled times.
 */
#include "child_process.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char **environ;

// What the programs the tests start cache (Mesa's shaders under the
// compositors, fontconfig's fonts) goes to the build folder, not to the home
// folder of whoever runs the tests: every child takes the tests' environment.
[[maybe_unused]] static const bool cacheInBuildFolder = [] {
    // Mesa makes the last folder of the path only.
    std::error_code ignored;
    std::filesystem::create_directories(TEST_CACHE_DIR "/mesa", ignored);
    return setenv("XDG_CACHE_HOME", TEST_CACHE_DIR, 1) == 0 &&
           setenv("MESA_SHADER_CACHE_DIR", TEST_CACHE_DIR "/mesa", 1) == 0;
}();

// Sets NAME=value in env, or adds value to what NAME holds, separated by ':'.
static void addToVariable(std::vector<std::string> &env, const std::string &name,
                          const std::string &value)
{
    for (std::string &entry : env) {
        if (entry.rfind(name + "=", 0) == 0) {
            // The separator goes in only after a value that is not empty: "LD_PRELOAD=/a.so"
            // becomes "LD_PRELOAD=/a.so:/b.so", but "LD_PRELOAD=" becomes "LD_PRELOAD=/b.so".
            entry += (entry.size() > name.size() + 1 ? ":" : "") + value;
            return;
        }
    }
    env.push_back(name + "=" + value);
}

// The folders of the links preloadable made, removed when the test program ends.
static std::vector<std::string> &preloadFolders()
{
    static std::vector<std::string> folders;
    return folders;
}

std::string preloadable(const std::string &library)
{
    static const char separators[] = " \t\n:";
    if (library.find_first_of(separators) == std::string::npos)
        return library;
    // One link per library for the whole run, so starting many children does not make a folder for
    // each.
    static std::map<std::string, std::string> links;
    if (const auto known = links.find(library); known != links.end())
        return known->second;
    const char *tmp = std::getenv("TMPDIR");
    // A TMPDIR that holds a separator itself would make the link as unusable as the library's own
    // path, so /tmp stands in for it, as for an unset or empty one.
    const std::string base = tmp && *tmp && std::strpbrk(tmp, separators) == nullptr ? tmp : "/tmp";
    std::string folder = base + "/stripview-preload-XXXXXX";
    if (!mkdtemp(folder.data()))
        throw std::runtime_error("mkdtemp failed for a link to " + library);
    // The list is empty only the first time, so the handler is registered once. This call also
    // constructs the list before atexit runs; exit undoes things in reverse order, so the handler
    // still finds the list alive.
    if (preloadFolders().empty())
        std::atexit([] {
            std::error_code ignored;
            for (const std::string &made : preloadFolders())
                std::filesystem::remove_all(made, ignored);
        });
    // Recorded before the link is made, so that the folder is removed even if symlink fails.
    preloadFolders().push_back(folder);
    // The part from the last slash on is kept, slash included, so library must be a path with a
    // slash in it: "/strip view/libx.so" gives folder + "/libx.so".
    const std::string link = folder + library.substr(library.rfind('/'));
    if (symlink(library.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot link " + link + " to " + library);
    return links[library] = link;
}

const char *nameUnderWine()
{
    const char *name = std::getenv("STRIPVIEW_TEST_UNDER_WINE");
    return name && *name ? name : nullptr;
}

Child startChild(const std::string &program, const std::vector<std::string> &argv,
                 const std::string &dir, const std::vector<std::string> &set,
                 const std::vector<std::string> &unset, const Launch &launch)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        bool keep = true;
        for (const std::string &name : unset)
            keep = keep && entry.rfind(name + "=", 0) != 0;
        // The name is compared with its "=", so setting DISPLAY leaves a variable such as
        // DISPLAY_X alone. Dropping the inherited entry keeps a name from standing twice in the
        // environment.
        for (const std::string &assignment : set)
            keep = keep && entry.rfind(assignment.substr(0, assignment.find('=') + 1), 0) != 0;
        if (keep)
            env.push_back(entry);
    }
    // Added after the filtering, so a name in both unset and set ends up with the value from set.
    env.insert(env.end(), set.begin(), set.end());

    int out[2], err[2], probe[2] = {-1, -1};
    // Close-on-exec keeps these pipes out of programs started later, whose copies of a write end
    // would hold back the end of file. The copies dup2 makes on 1 and 2 do not carry the flag and
    // survive execve.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
        (launch.probe && pipe2(probe, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe");
    if (launch.probe) {
        addToVariable(env, "LD_PRELOAD", preloadable(FLIP_PROBE));
        addToVariable(env, "STRIPVIEW_FLIP_FD", std::to_string(probe[1]));
        // The sanitizer build's runtime then need not come first, before the
        // probe or any other library preloaded.
        addToVariable(env, "ASAN_OPTIONS", "verify_asan_link_order=0");
    }
#ifdef STRIPVIEW_TEST_CROSS
    // The libraries to preload are of the other architecture: qemu hands
    // them to its programs alone, where a launcher of this machine's own
    // (sh) would refuse them with a line on standard error. Booted on a
    // machine of their own architecture (STRIPVIEW_TEST_NATIVE set), every
    // program is native and takes them as they are.
    if (!std::getenv("STRIPVIEW_TEST_NATIVE"))
        for (std::string &entry : env)
            if (entry.rfind("LD_PRELOAD=", 0) == 0)
                entry = "QEMU_SET_ENV=" + entry;
#endif
    // These arrays point into the strings of argv and env, so neither may change from here to
    // execve. They are built before the fork, which leaves the child little more than system calls
    // to make.
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    Child child;
    child.started = Clock::now();
    child.pid = fork();
    if (child.pid == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (probe[1] >= 0)
            fcntl(probe[1], F_SETFD, 0); // the one descriptor the program inherits
        // Closed after the dup2 calls, which would otherwise open the same numbers again.
        for (const int fd : launch.closed)
            close(fd);
        if (launch.defaultSignals) {
            (void)signal(SIGINT, SIG_DFL);
            (void)signal(SIGTERM, SIG_DFL);
        }
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        // The folder has changed by now, so a relative program path is looked up from dir.
        execve(program.c_str(), args.data(), envp.data());
        // _exit skips the atexit handlers: exit would have this copy of the test remove the
        // preload folders its parent still uses. A test sees 127 for a program that could not be
        // executed, 126 for a folder that could not be entered.
        _exit(127);
    }
    // While the parent held a write end, reading would never reach end of file.
    close(out[1]);
    close(err[1]);
    if (probe[1] >= 0)
        close(probe[1]);
    child.out = out[0];
    child.err = err[0];
    child.probe = probe[0];
    return child;
}

bool stillRunning(Child &child)
{
    // Once reaped, the pid may belong to another process, so ended is checked before waitpid.
    if (!child.ended && waitpid(child.pid, &child.status, WNOHANG) == child.pid)
        child.ended = true;
    return !child.ended;
}

int testSlowdown()
{
    static const int factor = [] {
        const char *value = std::getenv("STRIPVIEW_TEST_SLOWDOWN");
        const int parsed = value ? std::atoi(value) : 1;
        // atoi gives 0 for text that is no number, which counts as 1, as negative values do.
        return parsed >= 1 ? parsed : 1;
    }();
    return factor;
}

Outcome finishChild(Child &child, std::chrono::seconds deadline)
{
    Outcome outcome;
    const Clock::time_point until = Clock::now() + deadline * testSlowdown();
    std::string *sinks[] = {&outcome.out, &outcome.err};
    // Both pipes are drained in one loop: reading one to its end first could leave the child
    // blocked on the other once that is full.
    pollfd fds[] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    int open = 2;
    while (open > 0 && Clock::now() < until) {
        // Waking at least every 50 ms lets the loop notice the deadline when the child is silent.
        if (poll(fds, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd &fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    // End of file on both pipes does not mean the process has ended, as it may close its output
    // early; it gets what is left of the time.
    while (stillRunning(child) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read after the wait, so that flips reported just before the end are still collected.
    readFlips(child);
    if (child.probe >= 0) {
        close(child.probe);
        child.probe = -1;
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - child.started).count();
    if (!child.ended) {
        kill(child.pid, SIGKILL);
        // The status is discarded: a killed child keeps finished false, exitStatus -1 and signal
        // 0, so the SIGKILL does not look like the program's own end.
        waitpid(child.pid, nullptr, 0);
        child.ended = true;
        return outcome;
    }
    outcome.finished = true;
    if (WIFEXITED(child.status))
        outcome.exitStatus = WEXITSTATUS(child.status);
    if (WIFSIGNALED(child.status))
        outcome.signal = WTERMSIG(child.status);
    return outcome;
}

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const Clock::time_point until = Clock::now() + timeout * testSlowdown();
    // The condition is tried before the clock, so it is checked at least once even with a timeout
    // of 0.
    while (!done()) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void readFlips(Child &child)
{
    if (child.probe < 0)
        return;
    for (;;) {
        pollfd ready = {child.probe, POLLIN, 0};
        // A timeout of 0 makes this a mere look, so the read below does not block on an empty
        // pipe.
        if (poll(&ready, 1, 0) <= 0)
            return;
        char buffer[4096];
        const ssize_t n = read(child.probe, buffer, sizeof buffer);
        if (n <= 0) {
            close(child.probe); // the program and everything it started have ended
            child.probe = -1;
            return;
        }
        child.probeText.append(buffer, static_cast<std::size_t>(n));
        // One read may bring several lines or part of one. After "10 1 2 3\n20 4", the first line
        // becomes a flip and "20 4" stays in probeText until its rest arrives.
        for (std::size_t end; (end = child.probeText.find('\n')) != std::string::npos;) {
            long long ns = 0;
            Flip flip;
            if (std::sscanf(child.probeText.c_str(), "%lld %d %d %d", &ns, &flip.r, &flip.g,
                            &flip.b) == 4) {
                // waitForFlipsAfter compares this with times from Clock::now(), so the probe's
                // nanoseconds must count on the same clock.
                flip.at = Clock::time_point(std::chrono::nanoseconds(ns));
                child.flips.push_back(flip);
            }
            child.probeText.erase(0, end + 1);
        }
    }
}

bool waitForFlips(Child &child, std::size_t count, std::chrono::milliseconds timeout)
{
    waitFor(
        [&] {
            readFlips(child);
            return child.flips.size() >= count || !stillRunning(child);
        },
        timeout);
    // The child may report flips and end between the last read and the check that it runs. The
    // count decides the result, so a child that ended after enough flips still gives true.
    readFlips(child);
    return child.flips.size() >= count;
}

bool waitForFlipsAfter(Child &child, std::size_t count, Clock::time_point since,
                       std::chrono::milliseconds timeout)
{
    const auto after = [&] {
        readFlips(child);
        return static_cast<std::size_t>(std::count_if(child.flips.begin(), child.flips.end(),
                                                      [&](const Flip &f) { return f.at > since; }));
    };
    waitFor([&] { return after() >= count || !stillRunning(child); }, timeout);
    return after() >= count;
}

bool waitUntilFlipping(Child &child, std::chrono::milliseconds timeout)
{
    // Flips already waiting in the pipe are taken in first, so they do not pass for a new one:
    // with 7 known after this, the wait is for the 8th.
    readFlips(child);
    return waitForFlips(child, child.flips.size() + 1, timeout);
}

bool underUserModeEmulation()
{
#ifdef STRIPVIEW_TEST_CROSS
    // Being set is what counts, even to an empty value, as in startChild's choice of QEMU_SET_ENV.
    return std::getenv("STRIPVIEW_TEST_NATIVE") == nullptr;
#else
    return false;
#endif
}

bool kernelTakesFilters()
{
    // A filter and the no-new-privileges flag cannot be taken back and pass to children, so a
    // throwaway process tries them. The flag comes first because an unprivileged process may not
    // install a filter without it.
    const pid_t probe = fork();
    if (probe == 0) {
        struct sock_filter allowAll = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
        struct sock_fprog program = {1, &allowAll};
        _exit(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(probe, &status, 0);
    // A child ended by a signal counts as a refusal too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
