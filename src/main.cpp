// stripview: plays the frames of a sprite strip in a window one frame in size.
#include <SDL.h>
#include <SDL_image.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "canvas.h"
#include "config.h"
#include "playback.h"

// How long decoding the strip may take; the largest strip decodes in a few seconds.
constexpr int decodeMilliseconds = 10000;

// What decoding the strip in a child process came to.
enum class Trial { decodes, fails, tooSlow };

// SDL_image crashes on some damaged files and loops for ever on others, so a
// child process decodes the strip first and the program itself decodes only a
// file that decoded there. The child is silent: the one line is the parent's.
static Trial tryDecode(const std::string &imagePath)
{
    const pid_t child = fork();
    if (child < 0)
        return Trial::decodes; // no child to spare: decode directly
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        dup2(devNull, STDOUT_FILENO);
        _exit(IMG_Load(imagePath.c_str()) ? 0 : 1);
    }
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    pollfd wait = {ended, POLLIN, 0};
    if (ended >= 0 && poll(&wait, 1, decodeMilliseconds) == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(ended);
        return Trial::tooSlow;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (ended >= 0)
        close(ended);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Trial::decodes : Trial::fails;
}

// Writes one line to standard error at once and gives main its exit status.
static int fail(const std::string &line)
{
    std::cerr << line << std::endl;
    return 1;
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

    // A path with a NUL byte in it names no file; cut at the NUL it would name
    // another. The trial comes before SDL starts, whose threads a child of a
    // started SDL could find holding a lock.
    const std::string cannotLocateImage = "ERROR: Cannot locate image '" + imagePath + "'!";
    const Trial trial =
        imagePath.find('\0') == std::string::npos ? tryDecode(imagePath) : Trial::fails;
    if (trial == Trial::tooSlow)
        return fail("ERROR: Cannot decode image '" + imagePath + "' within " +
                    std::to_string(decodeMilliseconds / 1000) + " seconds!");
    if (trial == Trial::fails)
        return fail(cannotLocateImage);

    // Under the compat SDL 1.2, SDL 2 would present every flip through OpenGL;
    // its software renderer shows the same pixels with a sixth of the memory
    // and less than half the CPU. A value the user set wins; the classic SDL
    // 1.2 reads neither.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);

    // The reason is kept now: loading the strip may clear SDL's error text.
    const bool started = SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) == 0;
    const std::string initError = started ? "" : sdlReason();
    // SDL turns SIGINT and SIGTERM into a quit event, which playback ignores;
    // give them back their default action so Ctrl+C and kill end the program.
    (void)std::signal(SIGINT, SIG_DFL);
    (void)std::signal(SIGTERM, SIG_DFL);

    SDL_Surface *strip = IMG_Load(imagePath.c_str());
    if (!strip)
        return fail(cannotLocateImage);

    // From here on every path frees the strip and shuts SDL down.
    std::string failure;
    int32_t frameCount = 0;
    // The count is checked only now because its upper bound is the strip's width.
    if (!parseFrameCount(countField, frameCount) || frameCount < 1 || frameCount > strip->w)
        failure = "ERROR: Invalid frame count '" + countField + "' in config file '" + configPath +
                  "': expected a whole number from 1 to " + std::to_string(strip->w) + "!";
    else if (!started)
        failure = "ERROR: Cannot start SDL: " + initError + "!";
    else if (const std::string problem = createCanvas(strip, frameCount); !problem.empty())
        failure = "ERROR: " + problem + "!";
    else
        runPlayback(strip, frameCount);

    SDL_FreeSurface(strip);
    SDL_Quit();
    return failure.empty() ? 0 : fail(failure);
}
