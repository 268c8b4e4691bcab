// Standard error: written in one piece, held back while SDL starts, and the
// last line kept on screen where a console would close with the program.
// The bodies are in error_stream_posix.cpp and error_stream_windows.cpp.
#pragma once

#include <string>

// Writes text to standard error at once, in one write: as UTF-8 bytes to a
// file or pipe, as characters to a Windows console.
void writeStandardError(const std::string &text);

// After a start-up failure's line: a Windows console that belongs to this
// program alone (started from Explorer, a file dropped on it) closes as it
// ends, so the line is kept on screen until a key is pressed. Elsewhere,
// and from a terminal, nothing.
void holdTheMessage();

// While SDL starts: what is written to standard error (SDL's and its
// libraries' own lines) is held back.
void holdStandardError();

// After the strip is known: standard error is put back, and what was held
// back written to it (less withoutStrayLines) when write is true, dropped
// otherwise.
void releaseStandardError(bool write);

// What was held back while SDL started, less the lines nobody asked for:
// libwayland's about a missing runtime folder, which it writes as SDL looks
// for a compositor by itself, where waylandAsked is false (no Wayland display
// named, and SDL not expected to take Wayland).
std::string withoutStrayLines(const std::string &held, bool waylandAsked);
