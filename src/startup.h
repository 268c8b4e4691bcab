// The process as the program takes it over: a crash's status, the standard
// descriptors, and the signals SDL would take over as it starts. The bodies
// are in startup_posix.cpp and startup_windows.cpp.
#pragma once

// A crash anywhere in the program ends it with a failure status: on
// Windows an unhandled exception ends it with status 1 (Wine would report
// some crashes as status 0); elsewhere a crash's signal does so already.
void endCrashesWithFailure();

// Started with a standard descriptor closed, the program would give its number
// to the next file it opens: the configuration file would become standard
// input, the X connection standard error, where libraries write. /dev/null
// takes each closed one first; where it cannot be opened, start-up goes on.
void openStandardDescriptors();

// Before SDL starts: keeps the dispositions of SIGINT, SIGTERM, SIGQUIT,
// SIGSEGV, SIGBUS, SIGFPE and SIGALRM the program has, and sets each one at
// its default to a handler of the program's own that ends it by the signal,
// so that SDL, which takes over only default ones, sets none of its own: a
// signal ends the program at every moment of SDL's start as by its default.
// On Windows, where SDL sets none, SIGINT's and SIGTERM's are kept alone.
void keepStartupSignals();

// After SDL has started: puts the dispositions back as they were, so that
// Ctrl+C, kill and a crash end the program by their signal while it plays,
// and a signal its launcher ignored stays ignored.
void restoreStartupSignals();
