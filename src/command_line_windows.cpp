// main's argv is in the ANSI code page, which turns letters outside it into
// '?': the system's UTF-16 command line is read instead, and files opened by
// their UTF-16 names.
#include "command_line.h"
#include "unicode_windows.h"

#include <shellapi.h>

std::vector<std::string> commandLine(int /*argc*/, char * /*argv*/[])
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide && i < count; ++i)
        arguments.push_back(narrowed(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::FILE *openForReading(const std::string &path)
{
    // Binary: in text mode the C library would end the file at a Ctrl+Z
    // byte and fold CR LF.
    return _wfopen(widened(path).c_str(), L"rb");
}
