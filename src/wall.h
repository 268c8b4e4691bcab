// What the decoding child gives up before it decodes, as far as each system
// lets it: wall_linux.cpp (no new privileges, a seccomp filter, the child
// ending with the program) and wall_posix.cpp for other POSIX systems. The
// memory limits, which every POSIX system has, are set in decode_child_posix.cpp.
#pragma once

#include <cstdint>
#include <sys/types.h>

// Room for what a decoder needs beside the pixels of the largest strip: its
// buffers and tables. PNG, BMP, TGA, PPM and baseline JPEG need less than
// 1 MiB (at 16383 x 32767 for PNG); a progressive JPEG needs as much again
// as its pixels, so the very largest of those do not fit.
constexpr std::uint64_t decoderRoomBytes = std::uint64_t{256} << 20;

// A file in memory, not in any folder, that the child fills by writing and
// the program then reads; -1 when none can be made.
int anonymousFile();

// In the child, first: it ends when the program that started it ends, where
// the system can do that (Linux); false when that program is gone already.
bool endWithParent(pid_t parent);

// In the child, first: it leaves no core file when it crashes or is killed,
// however core dumps are set up (a core limit of 0 is not enough: a
// core_pattern that pipes the core to a program ignores it), where the
// system can do that (Linux: the process is not dumpable). False when it
// cannot.
bool dumpNoCore();

// In the child: closes every descriptor but 0, 1, 2 and the keep ones.
void closeOtherDescriptors(const int *keep, int count);

// AddressSanitizer's shadow takes terabytes of address space, and its
// run-time makes calls of its own as the child ends: the instrumented build
// the tests also run decodes without the address-space limit and the filter.
#ifdef __SANITIZE_ADDRESS__
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif

// What the child has mapped (the program and its libraries); 0 when the
// system does not say.
std::uint64_t mappedBytes();

// In the child, just before the decode: no new privileges and, where there
// is a filter, no system calls but reading, seeking and the status of imageFd
// (opening a file or asking a file's status by path fails), writing layoutFd and
// standard error, anonymous memory that cannot be executed, closing and
// ending; the pixels go to shared memory mapped before. False when a part
// that the system has could not be set up: the child must not decode then.
bool raiseWall(int imageFd, int layoutFd);
