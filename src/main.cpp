// stripview: plays the frames of a sprite strip in a window one frame in size.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "canvas.h"
#include "config.h"
#include "messages.h"
#include "platform.h"
#include "playback.h"
#include "walled_decode.h"

// On Windows SDL_main.h renames main for SDL's entry shim, which would send
// standard error to a file beside the program: the program is its own entry.
#undef main

// The line for a strip larger than this system holds.
static std::string tooLargeLine(const std::string &imagePath)
{
    const StripLimit limit = stripLimit();
    const std::string most = std::to_string(limit.holds);
    if (limit.needed == 0)
        return "ERROR: Image '" + imagePath + "' needs more bytes decoded than the " + most +
               " this system holds!";
    return "ERROR: Image '" + imagePath + "' needs " + std::to_string(limit.needed) +
           " bytes decoded: expected at most " + most + " on this system!";
}

// The line for a strip that did not load, as the load ended.
static std::string loadFailureLine(LoadEnd end, const std::string &imagePath)
{
    switch (end) {
    case LoadEnd::tooSlow:
        return "ERROR: Cannot decode image '" + imagePath + "' within " +
               std::to_string(decodeSeconds) + " seconds!";
    case LoadEnd::tooLarge: return tooLargeLine(imagePath);
    case LoadEnd::loaded:
    case LoadEnd::refused: break;
    }
    return "ERROR: Cannot locate image '" + imagePath + "'!";
}

int main(int argc, char *argv[])
{
    decodeIfChild();
    endCrashesWithFailure();
    openStandardDescriptors();
    const std::vector<std::string> arguments = commandLine(argc, argv);
    if (arguments.size() < 2) {
        // Linux hands a program started with no arguments at all an empty argv[0].
        const bool named = !arguments.empty() && !arguments[0].empty();
        return fail("USAGE: " + (named ? arguments[0] : std::string("stripview")) + " config-file");
    }

    const std::string &configPath = arguments[1];
    // Held open, unread after the two fields, until main returns.
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> config(openConfig(configPath),
                                                                  std::fclose);
    if (!config)
        return fail("ERROR: Cannot locate config file '" + configPath + "'!");

    std::string imagePath;
    std::string countField;
    if (readFirstField(config.get(), imagePath) == FieldStatus::tooLong ||
        readField(config.get(), countField) == FieldStatus::tooLong)
        return fail("ERROR: Field longer than " + std::to_string(maxFieldLength) +
                    " bytes in config file '" + configPath + "'!");

    // The strip's decode starts before SDL does and goes on while SDL starts.
    // A path with a NUL byte in it names no file; cut at the NUL it would name another.
    if (imagePath.find('\0') != std::string::npos || !startLoad(imagePath))
        return fail(loadFailureLine(LoadEnd::refused, imagePath));

    // SDL's own lines, and Xlib's as the desktop's scale is read, come after
    // the strip's: none when the strip fails.
    holdStandardError();
    setLibraryDefaults();

    keepStartupSignals();
    const bool initialised = SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) == 0;
    const std::string initError = initialised ? invisibleDisplay() : sdlReason();
    restoreStartupSignals();

    // From here on every path shuts SDL down.
    LoadEnd end = LoadEnd::refused;
    SDL_Surface *strip = finishLoad(end);
    std::string failure;
    int32_t frameCount = 0;
    if (!strip)
        failure = loadFailureLine(end, imagePath);
    // Rectangles hold y in 16 bits: no row further down could be painted.
    else if (strip->h > maxStripHeight)
        failure = "ERROR: Image '" + imagePath + "' is " + std::to_string(strip->h) +
                  " pixels high: expected at most " + std::to_string(maxStripHeight) + "!";
    // The count is checked only now because its upper bound is the strip's width.
    else if (!parseFrameCount(countField, frameCount) || frameCount < 1 || frameCount > strip->w)
        failure = "ERROR: Invalid frame count '" + countField + "' in config file '" + configPath +
                  "': expected a whole number from 1 to " + std::to_string(strip->w) + "!";
    releaseStandardError(failure.empty());

    if (failure.empty() && (!initialised || !initError.empty()))
        failure = "ERROR: Cannot start SDL: " + initError + "!";
    if (failure.empty()) {
        if (const std::string problem = createCanvas(strip, frameCount); problem.empty())
            runPlayback(strip, frameCount);
        else
            failure = "ERROR: " + problem + "!";
    }

    releaseStrip(strip);
    SDL_Quit();
    return failure.empty() ? 0 : fail(failure);
}
