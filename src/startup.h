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

// Before SDL starts: keeps the dispositions of SIGINT and SIGTERM the program
// was started with, and holds both signals back until they are put back.
void keepStartupSignals();

// After SDL has started: puts them back. SDL turns a default SIGINT or
// SIGTERM into a quit event, which playback ignores; put back, Ctrl+C and
// kill end the program (one that came while SDL started, as they are put
// back), and a signal its launcher ignored stays ignored.
void restoreStartupSignals();
