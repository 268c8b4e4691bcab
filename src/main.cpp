// stripview: plays the frames of a sprite strip in a window one frame in size.
#include <SDL.h>
#include <SDL_image.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "canvas.h"
#include "config.h"
#include "playback.h"

// Writes one line to standard error at once and gives main its exit status.
static int fail(const std::string &line)
{
    std::cerr << line << std::endl;
    return 1;
}

// The same, for failures after SDL has been started.
static int failAfterInit(const std::string &line)
{
    SDL_Quit();
    return fail(line);
}

int main(int argc, char *argv[])
{
    if (argc < 2) {
        // Linux hands a program started with no arguments at all an empty argv[0].
        const bool named = argc > 0 && argv[0] && argv[0][0] != '\0';
        return fail("USAGE: " + std::string(named ? argv[0] : "stripview") + " config-file");
    }

    const std::string configPath = argv[1];
    // A stream opens a directory on Linux and then reads nothing from it.
    std::error_code ignored;
    std::ifstream config;
    if (!std::filesystem::is_directory(configPath, ignored))
        config.open(configPath);
    if (!config.is_open())
        return fail("ERROR: Cannot locate config file '" + configPath + "'!");

    std::string imagePath;
    std::string countField;
    if (readField(config, imagePath) == FieldStatus::tooLong ||
        readField(config, countField) == FieldStatus::tooLong)
        return fail("ERROR: Field longer than " + std::to_string(maxFieldLength) +
                    " bytes in config file '" + configPath + "'!");

    // The reason is kept now: loading the strip may clear SDL's error text.
    const bool started = SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) == 0;
    const std::string initError = started ? "" : SDL_GetError();
    // SDL turns SIGINT and SIGTERM into a quit event, which playback ignores;
    // give them back their default action so Ctrl+C and kill end the program.
    (void)std::signal(SIGINT, SIG_DFL);
    (void)std::signal(SIGTERM, SIG_DFL);

    SDL_Surface *strip = IMG_Load(imagePath.c_str());
    if (!strip)
        return fail("ERROR: Cannot locate image '" + imagePath + "'!");

    // The count is checked only now because its upper bound is the strip's width.
    int32_t frameCount = 0;
    if (!parseFrameCount(countField, frameCount) || frameCount < 1 || frameCount > strip->w)
        return failAfterInit("ERROR: Invalid frame count '" + countField + "' in config file '" +
                             configPath + "': expected a whole number from 1 to " +
                             std::to_string(strip->w) + "!");
    if (!started)
        return failAfterInit("ERROR: Cannot start SDL: " + initError + "!");

    const std::string problem = createCanvas(strip, frameCount);
    if (!problem.empty())
        return failAfterInit("ERROR: " + problem + "!");

    runPlayback(strip, frameCount);

    SDL_Quit();
    return 0;
}
