// The browser: no signals, no descriptors to open, no display to look for.
// The page shows the program's lines where a terminal would.
#include "platform.h"

#include <emscripten.h>

// clang-format off
EM_JS(void, showLine, (const char *text, int size), {
    const line = new TextDecoder('utf-8').decode(HEAPU8.subarray(text, text + size));
    if (Module['onLine'])
        Module['onLine'](line);
    else
        err(line);
});
// clang-format on

// A crash ends the program's run with an abort the page reports.
void endCrashesWithFailure() {}

void openStandardDescriptors() {}

std::vector<std::string> commandLine(int argc, char *argv[])
{
    return std::vector<std::string>(argv, argv + argc);
}

std::FILE *openForReading(const std::string &path)
{
    return std::fopen(path.c_str(), "r");
}

// Emscripten's own warnings go to standard error too; the program's lines
// go to the page apart from them.
void writeStandardError(const std::string &text)
{
    showLine(text.data(), static_cast<int>(text.size()));
}

void holdTheMessage() {}

SdlStack loadedSdlStack()
{
    return SdlStack::classic;
}

int x11DesktopScale()
{
    return 0;
}

void setLibraryDefaults() {}

void keepStartupSignals() {}

void restoreStartupSignals() {}

void holdStandardError() {}

void releaseStandardError(bool /*write*/) {}
