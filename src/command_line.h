// The command line, and opening the file it names, in UTF-8 on every
// system. The bodies are in command_line_posix.cpp and command_line_windows.cpp.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The command line as UTF-8, the program's name first. On Windows, main's
// argv is in the ANSI code page, which turns letters outside it into '?':
// the system's UTF-16 command line is read instead.
std::vector<std::string> commandLine(int argc, char *argv[]);

// Opens the file path names (UTF-8) to read its bytes as they are; null when
// it cannot be opened.
std::FILE *openForReading(const std::string &path);
