/*
 * Copies argv and opens paths byte for byte, with no conversion.
 */
#include "command_line.h"

std::vector<std::string> commandLine(int argc, char *argv[])
{
    return std::vector<std::string>(argv, argv + argc);
}

std::FILE *openForReading(const std::string &path)
{
    return std::fopen(path.c_str(), "r");
}
