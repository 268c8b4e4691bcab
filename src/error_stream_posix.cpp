#include "error_stream.h"

#include "library_defaults.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

void writeStandardError(const std::string &text)
{
    // Standard error is unbuffered: the text goes out in one write. Nothing
    // is left to tell when standard error itself fails.
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
}

void holdTheMessage() {}

static int heldError = -1;             // the real standard error, while it is held back
static std::FILE *heldLines = nullptr; // what was written meanwhile, in a file of no name

void holdStandardError()
{
    heldLines = std::tmpfile();
    heldError = heldLines ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    if (heldError < 0 || dup2(fileno(heldLines), STDERR_FILENO) < 0) {
        if (heldLines)
            (void)std::fclose(heldLines);
        if (heldError >= 0)
            close(heldError);
        heldLines = nullptr;
        heldError = -1;
    }
}

void releaseStandardError(bool write)
{
    if (heldError < 0)
        return;
    dup2(heldError, STDERR_FILENO);
    close(heldError);
    heldError = -1;
    if (write) {
        std::string held;
        char buffer[4096];
        ssize_t got = 0;
        for (off_t at = 0; (got = pread(fileno(heldLines), buffer, sizeof buffer, at)) > 0;
             at += got)
            held.append(buffer, static_cast<std::size_t>(got));
        held = withoutStrayLines(held, waylandAsked());
        if (!held.empty())
            (void)!::write(STDERR_FILENO, held.data(), held.size());
    }
    (void)std::fclose(heldLines);
    heldLines = nullptr;
}
