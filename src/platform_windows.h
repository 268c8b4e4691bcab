// What the Windows bodies of the platform and the walled decode share.
#pragma once

#include <windows.h>

#include <string>

// text (UTF-8) as UTF-16, for the system's wide calls.
std::wstring widened(const std::string &text);

// Writes text to out in one call: as characters to a console, as its UTF-8
// bytes to a file or pipe.
void writeLineTo(HANDLE out, const std::string &text);
