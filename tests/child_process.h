// Running a program from a test: its output, its end, and a deadline on both.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;
    Clock::time_point started;
    bool ended = false; // reaped, with its wait status in status
    int status = 0;
};

struct Outcome {
    bool finished = false; // false: still running at the deadline, then killed
    int exitStatus = -1;   // when it exited
    int signal = 0;        // when a signal ended it
    std::string out, err;
    double seconds = 0;
};

// Starts program in dir with argv as given (argv[0] included), standard input
// from /dev/null, the test's environment less the names in unset and plus the
// NAME=value entries in set.
Child startChild(const std::string &program, const std::vector<std::string> &argv,
                 const std::string &dir, const std::vector<std::string> &set,
                 const std::vector<std::string> &unset);

// True while the child has not ended; a child that ended is reaped.
bool stillRunning(Child &child);

// Collects the child's output until it ends, or kills it once deadline has passed.
Outcome finishChild(Child &child, std::chrono::seconds deadline);

// Polls until done() holds or the time runs out; says which.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout);

// Polls until the process sleeps in nanosleep, as the playback loop does between passes.
bool waitUntilSleeping(pid_t pid, std::chrono::milliseconds timeout);
