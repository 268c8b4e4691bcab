// The trial decode: guards the program against SDL_image's decoders, which
// crash on some damaged files and loop for ever on others.
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <sys/types.h>

// How long decoding the strip may take; the largest strip decodes in a few seconds.
constexpr int decodeSeconds = 10;

// What decoding the strip in a child process came to.
enum class Trial : unsigned char { decodes, fails, tooSlow };

// A child process decoding the strip, when it started, the pipe whose end of
// file says it has ended, and the SIGCHLD action to put back after it. No
// child (-1) when none could be started.
struct TrialDecode {
    pid_t child = -1;
    std::chrono::steady_clock::time_point started;
    int ended = -1;
    struct sigaction childAction = {};
};

// Starts decoding imagePath in a silent child process that stops itself after
// decodeSeconds, whatever became of its parent. Call it before SDL starts: a
// child of a started SDL could find one of SDL's threads holding a lock.
TrialDecode startTrialDecode(const std::string &imagePath);

// Waits for the child at most until decodeSeconds after it started and says
// what it came to; a child still decoding then is killed. A wait that fails
// counts as a failed trial; with no child to spare, the strip is decoded directly.
Trial finishTrialDecode(TrialDecode &trial);
