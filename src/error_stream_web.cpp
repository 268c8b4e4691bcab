// The page shows the program's lines where a terminal would, apart from
// Emscripten's own warnings, which go to standard error too.
#include "error_stream.h"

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

void writeStandardError(const std::string &text)
{
    showLine(text.data(), static_cast<int>(text.size()));
}

void holdTheMessage() {}

// Nothing of SDL's comes before the strip's line on the page.
void holdStandardError() {}

void releaseStandardError(bool /*write*/) {}
