// The strip's one decode, walled off from the rest of the program. SDL_image
// 1.2's decoders crash on some damaged files, loop for ever on others, and
// write out of bounds or read memory nobody wrote on others without
// crashing. So the decode runs in a child process that can do nothing else
// (wall.h and wall_windows.h: what each system lets it drop) while SDL
// starts in the program; the child hands the surface back through shared
// memory and a pipe, and the program checks it before it believes it, by
// one protocol on every system (decode_watch.h). On POSIX systems
// (decode_child_posix.cpp) the child is forked; on Windows
// (decode_child_windows.cpp) the program starts itself again, and under
// Wine, where it is tested, the job's limits, the restricted token, the low
// integrity level and the mitigation policies are not enforced: there the
// wall is the process's own address space and its four handles.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

// How long decoding the strip may go on without reading further into the
// file; the largest strip decodes in a few seconds.
constexpr int decodeSeconds = 10;

// How long decoding may take at all, whatever it reads.
constexpr int decodeBoundSeconds = 60;

// The most pixel bytes a strip can have: 16383 pixels of 4 bytes across
// (sdl12-compat makes no surface wider) and maxStripHeight rows. 2 GiB.
constexpr std::uint64_t maxStripBytes = std::uint64_t{16383} * 4 * 32767;

// First thing in main: when this process is the decoding child the
// program started (on Windows, where it starts itself again), decodes and
// never returns; otherwise, and everywhere else, returns at once. The child
// is known by what its parent hands it, which neither a command line nor
// the environment can carry.
void decodeIfChild();

// Before SDL starts: starts decoding the strip at imagePath (UTF-8) in the
// child. False when the file cannot be opened or the child cannot be
// started with all of its wall. Once finishLoad has returned, every signal
// action, the signal mask, standard error and any alarm the program had are
// as they were.
bool startLoad(const std::string &imagePath);

// How a load ended.
enum class LoadEnd : unsigned char { loaded, refused, tooSlow, tooLong, tooLarge };

// Waits for the load startLoad began: the strip, the same surface an
// in-process IMG_Load would have made (pixels, format, palette, colour key,
// alpha and flags), or null with end saying why: refused (not an image
// SDL_image reads, or a decoder that crashed, broke the wall or handed back
// a surface that does not hold together), tooSlow (no further into the
// file for decodeSeconds), tooLong (longer than decodeBoundSeconds) or
// tooLarge (more pixels than this system's address space holds for a strip,
// where that is less than the largest strip). On POSIX systems neither
// time limit counts a time the program and the child were both stopped
// (Ctrl+Z stops the whole job); one that stopped the program alone counts.
// Nothing it started is left running.
SDL_Surface *finishLoad(LoadEnd &end);

// The bytes of pixels a strip needs and the most this system holds.
struct StripLimit {
    std::uint64_t needed; // 0 where the decoder could not say
    std::uint64_t holds;
};

// After finishLoad ended tooLarge: what the strip needed and what this
// system holds (the largest strip where it holds that).
StripLimit stripLimit();

// Frees the strip finishLoad made and the shared memory its pixels are in.
void releaseStrip(SDL_Surface *strip);
