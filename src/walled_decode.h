// The strip's one decode, walled off from the rest of the program. SDL_image
// 1.2's decoders crash on some damaged files, loop for ever on others, and
// write out of bounds or read memory nobody wrote on others without
// crashing. On POSIX systems (walled_decode_posix.cpp) the decode runs in a child
// process that can do nothing else (wall.h: what each system lets it drop)
// while SDL starts in the program; the child hands the surface back through
// shared memory and a pipe, and the program checks it before it believes
// it. On Windows (walled_decode_windows.cpp) the decode runs in the process, before
// SDL starts, guarded by an unhandled-exception filter, the C library's
// SIGABRT and a watcher thread.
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

// Before SDL starts: starts decoding the strip at imagePath (UTF-8). False
// when the file cannot be opened or the decode cannot be started, and on
// Windows when it fails. On Windows a decoder that crashes ends the process
// with crashLine on standard error and status 1, one still decoding after
// decodeSeconds with slowLine; each is written as given, in one write.
// Elsewhere both come back through finishLoad. Once finishLoad has returned,
// every signal action, the signal mask, standard error and any alarm the
// program had are as they were.
bool startLoad(const std::string &imagePath, const std::string &crashLine,
               const std::string &slowLine);

// How a load ended.
enum class LoadEnd : unsigned char { loaded, refused, tooSlow };

// Waits for the load startLoad began: the strip, the same surface an
// in-process IMG_Load would have made (pixels, format, palette, colour key,
// alpha and flags), or null with end saying why: refused (not an image
// SDL_image reads, or a decoder that crashed, broke the wall or handed back
// a surface that does not hold together) or tooSlow (no further into the
// file for decodeSeconds, or longer than decodeBoundSeconds). Nothing it
// started is left running.
SDL_Surface *finishLoad(LoadEnd &end);

// Frees the strip finishLoad made, and on POSIX systems the shared memory
// its pixels are in.
void releaseStrip(SDL_Surface *strip);
