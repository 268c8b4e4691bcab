// The strip's load, guarded in the process itself against SDL_image's
// decoders, which crash on some damaged files and loop for ever on others:
// with signal handlers on a stack of their own and an alarm on POSIX
// systems (guard_posix.cpp), with an unhandled-exception filter, the C
// library's SIGABRT and a watcher thread on Windows (guard_windows.cpp).
#pragma once

#include <SDL.h>
#include <string>

// How long decoding the strip may take; the largest strip decodes in a few seconds.
constexpr int decodeSeconds = 10;

// IMG_Load(imagePath), with the decoders' own output on standard error
// silenced. A decoder that crashes ends the process with crashLine on
// standard error and status 1, one still decoding after decodeSeconds with
// slowLine; each line is written as given, in one write. Afterwards every
// signal action, the signal mask, the alternate signal stack, standard error
// and any alarm the program had are as they were (on Windows: the exception
// filter, SIGABRT's handler and standard error). Call it before SDL starts.
SDL_Surface *guardedLoad(const std::string &imagePath, const std::string &crashLine,
                         const std::string &slowLine);
