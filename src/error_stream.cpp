/*
 * Splits the held text into lines and rebuilds it without those equal to a known message, leaving
 * the other bytes as they were.
 */
#include "error_stream.h"

#include <algorithm>
#include <iterator>

std::string withoutStrayLines(const std::string &held, bool waylandAsked)
{
    if (waylandAsked)
        return held;
    // libwayland's line since 1.20, and before.
    static const char *const stray[] = {
        "error: XDG_RUNTIME_DIR is invalid or not set in the environment.",
        "error: XDG_RUNTIME_DIR not set in the environment.",
    };
    std::string kept;
    for (std::size_t at = 0; at < held.size();) {
        const std::size_t newline = held.find('\n', at);
        // Past the newline, so even an empty line moves the loop on: "a\nb" gives 2, then 3.
        const std::size_t end = newline == std::string::npos ? held.size() : newline + 1;
        const std::string line =
            held.substr(at, (newline == std::string::npos ? end : newline) - at);
        // Only a whole line matches; one with anything added is kept.
        if (std::none_of(std::begin(stray), std::end(stray),
                         [&](const char *text) { return line == text; }))
            kept.append(held, at, end - at);
        at = end;
    }
    return kept;
}
