// The decode in a child process. The program opens the strip, makes the
// shared memory and the pipe, and forks before SDL starts, while it is still
// small and has one thread; the child drops all it can (wall.h), decodes
// once, writes the layout to the pipe and then the pixels to the shared
// memory. Meanwhile SDL starts in the program, which then watches the
// child's progress through the file description they share, checks the
// layout, makes the surface and copies the rows in as they are written.
#include "guard.h"
#include "handover.h"
#include "wall.h"

#include <SDL_image.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

// The load under way: set by startLoad, cleared by finishLoad.
static pid_t child = -1;
static int imageFd = -1;
static int pixelsFd = -1;
static int layoutFd = -1;
static Clock::time_point started = Clock::time_point::min();
static struct sigaction startupChildAction = {};

static bool writeAll(int fd, const void *data, std::uint64_t size)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = write(fd, at, std::min<std::uint64_t>(size, 1U << 30));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        size -= static_cast<std::uint64_t>(written);
    }
    return true;
}

static bool readAllAt(int fd, void *data, std::uint64_t size, off_t offset)
{
    char *at = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = pread(fd, at, std::min<std::uint64_t>(size, 1U << 30), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        offset += got;
        size -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// A resource limit of the child lowered to limit, unless it is lower already.
static bool lowerLimit(int resource, rlim_t limit)
{
    struct rlimit current = {};
    getrlimit(resource, &current);
    if (current.rlim_cur != RLIM_INFINITY && current.rlim_cur <= limit)
        return true;
    const struct rlimit wanted = {limit, limit};
    return setrlimit(resource, &wanted) == 0;
}

// The child's memory: the shared memory no longer than the largest strip (a
// decoder that writes on is ended by SIGXFSZ), and the address space what
// the child holds plus the largest strip and decoderRoomBytes.
static bool limitMemory()
{
    if (!lowerLimit(RLIMIT_FSIZE, maxStripBytes))
        return false;
    if (addressSanitizer)
        return true;
    const std::uint64_t mapped = mappedBytes();
    return mapped > 0 && lowerLimit(RLIMIT_AS, mapped + maxStripBytes + decoderRoomBytes);
}

// The child: never returns. type is the name's extension, as IMG_Load takes
// it; TGA has no magic number and is known only by it.
[[noreturn]] static void decodeInChild(pid_t parent, char *type, int layoutOut)
{
    if (!endWithParent(parent))
        _exit(1);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    (void)signal(SIGALRM, SIG_DFL);
    // Ctrl+C is the program's to answer; the child ends with it.
    (void)signal(SIGINT, SIG_IGN);
    // The decoders' own lines (libpng's, the C library's heap checks) go nowhere.
    const int devNull = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2 && devNull >= 0; ++fd)
        dup2(devNull, fd);
    const int keep[] = {imageFd, pixelsFd, layoutOut};
    closeOtherDescriptors(keep, 3);
    // Where the child cannot end with its program, it ends by itself.
    alarm(decodeBoundSeconds + 5);

    std::FILE *file = fdopen(imageFd, "rb");
    SDL_RWops *source = file ? SDL_RWFromFP(file, 1) : nullptr;
    if (!source || !limitMemory() || !raiseWall(imageFd, pixelsFd, layoutOut))
        _exit(1);
    SDL_Surface *strip = IMG_LoadTyped_RW(source, 1, type);
    if (!strip)
        _exit(1);
    // The layout first, so that the program makes the surface and copies
    // rows in while the rest of the pixels are still being written.
    const StripLayout layout = describeSurface(strip);
    if (!writeAll(layoutOut, &layout, sizeof layout) ||
        !writeAll(pixelsFd, strip->pixels, layoutPixelBytes(layout)))
        _exit(1);
    _exit(0);
}

static void closeLoad()
{
    for (int *fd : {&imageFd, &pixelsFd, &layoutFd}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    child = -1;
    sigaction(SIGCHLD, &startupChildAction, nullptr);
}

bool startLoad(const std::string &imagePath, const std::string & /*crashLine*/,
               const std::string & /*slowLine*/)
{
    std::vector<char> type;
    if (const std::size_t dot = imagePath.rfind('.'); dot != std::string::npos) {
        type.assign(imagePath.begin() + static_cast<std::ptrdiff_t>(dot) + 1, imagePath.end());
        type.push_back('\0');
    }
    // A launcher may have left SIGCHLD ignored, which would reap the child unseen.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(SIGCHLD, &defaultAction, &startupChildAction);

    imageFd = open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
    pixelsFd = imageFd >= 0 ? anonymousFile() : -1;
    int ends[2] = {-1, -1};
    if (pixelsFd < 0 || pipe(ends) != 0) {
        closeLoad();
        return false;
    }
    layoutFd = ends[0];
    fcntl(layoutFd, F_SETFD, FD_CLOEXEC);
    const pid_t parent = getpid();
    child = fork();
    if (child == 0)
        decodeInChild(parent, type.empty() ? nullptr : type.data(), ends[1]);
    close(ends[1]);
    if (child < 0) {
        closeLoad();
        return false;
    }
    started = Clock::now();
    return true;
}

// How far the child has come: the furthest it has read into the file, and
// what it has written of the pixels (pixelBytes).
static std::uint64_t progress(std::uint64_t &pixelBytes)
{
    const off_t read = lseek(imageFd, 0, SEEK_CUR);
    struct stat pixels = {};
    fstat(pixelsFd, &pixels);
    pixelBytes = static_cast<std::uint64_t>(pixels.st_size > 0 ? pixels.st_size : 0);
    return static_cast<std::uint64_t>(read > 0 ? read : 0) + pixelBytes;
}

// What has come from the child so far.
struct Handover {
    StripLayout layout = {};
    std::size_t layoutBytes = 0;
    bool closed = false; // the child closed the pipe: it has ended
    bool broken = false; // more than a layout, one that does not hold together, or a short read
    SDL_Surface *surface = nullptr;
    int rowsCopied = 0;
};

// Reads what the pipe holds: the layout, then only its end. Once the layout
// is whole and holds together, the surface is made.
static void readPipe(Handover &h)
{
    // What is left of the layout and one byte more, which would be too many.
    char chunk[sizeof(StripLayout) + 1];
    const ssize_t got = read(layoutFd, chunk, sizeof chunk - h.layoutBytes);
    if (got < 0 && errno == EINTR)
        return;
    if (got <= 0) {
        h.closed = true;
        return;
    }
    const std::size_t left = sizeof h.layout - h.layoutBytes;
    const std::size_t taken = std::min(left, static_cast<std::size_t>(got));
    std::memcpy(reinterpret_cast<char *>(&h.layout) + h.layoutBytes, chunk, taken);
    h.layoutBytes += taken;
    h.broken = static_cast<std::size_t>(got) > left;
    if (h.layoutBytes < sizeof h.layout || h.broken)
        return;
    if (!layoutHolds(h.layout, layoutPixelBytes(h.layout), maxStripBytes) ||
        !(h.surface = surfaceFor(h.layout)))
        h.broken = true;
}

// Copies into the surface the rows the child has written whole, up to a
// few MiB at a time; false when there were none to copy.
static bool copyRows(Handover &h, std::uint64_t written)
{
    const StripLayout &l = h.layout;
    const std::uint64_t row = static_cast<std::uint64_t>(l.w) * l.bytesPerPixel;
    const std::uint64_t whole = l.pitch > 0 ? written / static_cast<std::uint64_t>(l.pitch) : 0;
    const int last = static_cast<int>(std::min<std::uint64_t>(whole, l.h));
    const int end = std::min(last, h.rowsCopied + std::max(1, (4 << 20) / std::max(l.pitch, 1)));
    if (end <= h.rowsCopied)
        return false;
    auto *pixels = static_cast<char *>(h.surface->pixels);
    if (h.surface->pitch == l.pitch) {
        const auto from = static_cast<off_t>(h.rowsCopied) * l.pitch;
        h.broken = !readAllAt(pixelsFd, pixels + from,
                              static_cast<std::uint64_t>(end - h.rowsCopied) * l.pitch, from);
    } else {
        for (int y = h.rowsCopied; y < end && !h.broken; ++y)
            h.broken =
                !readAllAt(pixelsFd, pixels + static_cast<std::ptrdiff_t>(y) * h.surface->pitch,
                           row, static_cast<off_t>(y) * l.pitch);
    }
    h.rowsCopied = end;
    return true;
}

// Takes what the child hands over until it has ended; false when it does not
// end within the limits, and then it is killed.
static bool receive(Handover &h)
{
    std::uint64_t furthest = 0;
    Clock::time_point lastProgress = started;
    while (!h.closed) {
        const Clock::time_point now = Clock::now();
        std::uint64_t written = 0;
        if (const std::uint64_t at = progress(written); at > furthest) {
            furthest = at;
            lastProgress = now;
        }
        if (now - lastProgress >= std::chrono::seconds(decodeSeconds) ||
            now - started >= std::chrono::seconds(decodeBoundSeconds)) {
            kill(child, SIGKILL);
            return false;
        }
        if (h.surface && written > layoutPixelBytes(h.layout))
            h.broken = true; // more pixels than the layout said
        if (h.broken) {
            kill(child, SIGKILL);
            h.closed = true;
        } else if (!h.surface || !copyRows(h, written)) {
            // The pixels wake nobody: while they come, the pipe is looked at often.
            struct pollfd ready = {layoutFd, POLLIN, 0};
            if (poll(&ready, 1, h.surface ? 1 : 50) > 0)
                readPipe(h);
        }
    }
    return true;
}

SDL_Surface *finishLoad(LoadEnd &end)
{
    end = LoadEnd::refused;
    if (child <= 0)
        return nullptr;
    Handover h;
    const bool inTime = receive(h);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::uint64_t written = 0;
    progress(written);
    // Rows the child wrote as it ended; then every byte must be accounted for.
    while (inTime && h.surface && !h.broken && copyRows(h, written)) {
    }
    const bool whole = inTime && h.surface && !h.broken && h.rowsCopied == h.layout.h &&
                       written == layoutPixelBytes(h.layout) && WIFEXITED(status) &&
                       WEXITSTATUS(status) == 0;
    if (!inTime)
        end = LoadEnd::tooSlow;
    else if (whole)
        end = LoadEnd::loaded;
    if (!whole && h.surface) {
        SDL_FreeSurface(h.surface);
        h.surface = nullptr;
    }
    closeLoad();
    return h.surface;
}
