// The decoding child as the watch over it sees it (decode_watch.cpp), with
// a body per system, decode_child_posix.cpp and decode_child_windows.cpp,
// which start it: whether it has ended, how far it has come, what its pipe
// holds, the shared memory it leaves its pixels in, and its end.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether the child has ended; once it has, endedWell says whether it
// exited with status 0, and it is reaped. wasStopped says whether it was
// stopped (SIGSTOP, Ctrl+Z) at any moment since the last look.
bool childEnded(bool &endedWell, bool &wasStopped);

// Ends the child at once, with all it may have started, and waits for it.
void endChild();

// How far the child has come: the furthest it has read into the strip's
// file (a seek past its end is no progress) and the bytes of shared memory
// it has filled, as the system counts them.
std::uint64_t childProgress();

// Reads up to room bytes the child wrote to its pipe, waiting at most
// waitMilliseconds for some: how many came, 0 once the pipe is closed and
// empty, -1 when none came.
long readFromChild(char *into, std::size_t room, int waitMilliseconds);

// The shared memory's size as the child left it; 0 when it has grown past
// the region the program made, which no pixels can then be trusted in.
std::uint64_t sharedBytes();

// The most bytes of pixels the shared memory holds on this system: less
// than the largest strip where the address space cannot hold its region.
std::uint64_t stripRoom();

// bytes of the shared memory from offset at, which lie inside it, mapped
// for the strip; null when they cannot be.
void *mapShared(std::uint64_t at, std::uint64_t bytes);

// Unmaps what mapShared gave.
void unmapShared(void *pixels);

// Once the child has ended: closes all the load held.
void closeChild();
