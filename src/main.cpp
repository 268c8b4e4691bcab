// stripview: plays the frames of a sprite strip in a window one frame in size.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "canvas.h"
#include "command_line.h"
#include "config.h"
#include "error_stream.h"
#include "library_defaults.h"
#include "messages.h"
#include "playback.h"
#include "sdl_state.h"
#include "startup.h"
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

// The line for a strip that did not load, as end says.
static std::string unloadedImage(const std::string &imagePath, LoadEnd end)
{
    switch (end) {
    case LoadEnd::tooSlow:
    case LoadEnd::tooLong:
        return "ERROR: Cannot decode image '" + imagePath + "' within " +
               std::to_string(end == LoadEnd::tooLong ? decodeBoundSeconds : decodeSeconds) +
               " seconds!";
    case LoadEnd::tooLarge: return tooLargeLine(imagePath);
    case LoadEnd::loaded:
    case LoadEnd::refused: break;
    }
    return "ERROR: Cannot locate image '" + imagePath + "'!";
}

// The line for a strip that loaded but cannot be played with the count in
// countField, or "" when it can, with frameCount set then.
static std::string unplayableStrip(const SDL_Surface *strip, const std::string &imagePath,
                                   const std::string &countField, const std::string &configPath,
                                   int32_t &frameCount)
{
    // SDL would open a window of the screen's height for a strip 0 pixels high.
    if (strip->w == 0 || strip->h == 0)
        return "ERROR: Image '" + imagePath + "' is " + std::to_string(strip->w) + "x" +
               std::to_string(strip->h) + " pixels: an empty image!";
    // Rectangles hold y in 16 bits: no row further down could be painted.
    if (strip->h > maxStripHeight)
        return "ERROR: Image '" + imagePath + "' is " + std::to_string(strip->h) +
               " pixels high: expected at most " + std::to_string(maxStripHeight) + "!";
    // The count is checked only now because its upper bound is the strip's width.
    if (!parseFrameCount(countField, frameCount) || frameCount < 1 || frameCount > strip->w)
        return "ERROR: Invalid frame count '" + countField + "' in config file '" + configPath +
               "': expected a whole number from 1 to " + std::to_string(strip->w) + "!";
    return "";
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
        return fail(unloadedImage(imagePath, LoadEnd::refused));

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
    int32_t frameCount = 0;
    std::string failure =
        strip ? unplayableStrip(strip, imagePath, countField, configPath, frameCount)
              : unloadedImage(imagePath, end);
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
