// Text between the program's UTF-8 and Windows' UTF-16, and written out
// as a console or a file takes it.
#pragma once

#include <windows.h>

#include <string>

// text (UTF-8) as UTF-16, for the system's wide calls.
std::wstring widened(const std::string &text);

// wide, NUL-terminated UTF-16, as UTF-8.
std::string narrowed(const wchar_t *wide);

// Writes text to out in one call: as characters to a console, as its UTF-8
// bytes to a file or pipe.
void writeLineTo(HANDLE out, const std::string &text);
