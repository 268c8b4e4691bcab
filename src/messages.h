// Message lines: how a line is made safe for a terminal and written to
// standard error. No SDL here.
#pragma once

#include <string>

// text as a message repeats it, so that a file can neither send the terminal
// escape sequences nor hide or reorder what it shows: as \xNN, each byte of
// a control character (C0, DEL, C1) or of a format character that reorders or
// hides text (U+061C, U+200B-U+200F, U+202A-U+202E, U+2060-U+2064,
// U+2066-U+2069, U+FEFF), and each byte that is not part of well-formed UTF-8;
// letters of every script as they are.
std::string escapeForTerminal(const std::string &text);

// A message as it goes out: what a terminal would obey or hide escaped, then a line end.
std::string messageLine(const std::string &line);

// Writes one line to standard error at once and gives main its exit status.
int fail(const std::string &line);
