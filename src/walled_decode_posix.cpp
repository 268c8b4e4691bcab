// The decode in a child process. The program opens the strip, makes the
// shared memory and the pipe, reserves the addresses the shared memory will
// be mapped at, and forks before SDL starts, while it is still small and has
// one thread; the child maps the shared memory there, drops all it
// can (wall.h), decodes once with the pixels made in the shared memory
// (pixel_region.h), and writes the layout, with where the pixels are, to
// the pipe. Meanwhile SDL starts in the program, which then watches the
// child's progress through the file descriptions they share until the
// child has ended, checks the layout against the shared memory, and makes
// the surface over it, where no one else can write any more.
#include "handover.h"
#include "pixel_region.h"
#include "wall.h"
#include "walled_decode.h"

#include <SDL_image.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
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
// The shared memory the strip's pixels stay in, mapped by finishLoad.
static void *mapping = nullptr;
static std::uint64_t mappingBytes = 0;
// What the child sends instead of a layout when the strip is larger than the
// region holds, with the bytes it needs in pixelsAt (0: unknown).
static constexpr std::uint32_t tooLargeMagic = 0x4C525453; // "STRL"
// The last strip too large: the bytes it needed (0: unknown), and what the
// region held.
static StripLimit lastLimit = {0, 0};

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

// The child's memory: the shared memory no longer than its region (a
// decoder that writes on is ended by SIGXFSZ), and the address space what
// the child holds with the region mapped, decoderRoomBytes and, where the
// decoder's surface is not made in the region, a surface as large as the
// region.
static bool limitMemory(std::uint64_t held, bool surfaceInRegion)
{
    if (!lowerLimit(RLIMIT_FSIZE, pixelRegionBytes()))
        return false;
    if (addressSanitizer)
        return true;
    return held > 0 && lowerLimit(RLIMIT_AS, held + decoderRoomBytes +
                                                 (surfaceInRegion ? 0 : pixelRegionBytes()));
}

// The most bytes of pixels the region holds.
static std::uint64_t regionHolds()
{
    const std::uint64_t margin = fullPixelRegionBytes() - maxStripBytes;
    return pixelRegionBytes() > margin ? pixelRegionBytes() - margin : 0;
}

// In the child: ends saying the strip needs more than the region holds, where
// a full region would have held it; with a full region, ends as a failed decode.
[[noreturn]] static void endTooLarge(std::uint64_t needed, int layoutOut)
{
    if (pixelRegionBytes() >= fullPixelRegionBytes() || needed > maxStripBytes)
        _exit(1);
    StripLayout marker = {};
    marker.magic = tooLargeMagic;
    marker.pixelsAt = needed;
    _exit(writeAll(layoutOut, &marker, sizeof marker) ? 0 : 1);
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
    // A buffer of the program's own: stdio would ask the file's status for
    // the size of one, which the wall answers no more. As small as stdio's
    // own, so that a slow decoder's progress shows.
    static char buffer[BUFSIZ];
    if (file)
        (void)setvbuf(file, buffer, _IOFBF, sizeof buffer);
    SDL_RWops *source = file ? SDL_RWFromFP(file, 1) : nullptr;
    if (!source || !mapPixelRegion(pixelsFd))
        _exit(1);
    const std::uint64_t held = mappedBytes();
    const bool surfaceInRegion = allocateInPixelRegion();
    if (!limitMemory(held, surfaceInRegion) || !raiseWall(imageFd, layoutOut))
        _exit(1);
    SDL_Surface *strip = IMG_LoadTyped_RW(source, 1, type);
    if (!strip) {
        // SDL's own allocator says what it could not place; the classic SDL
        // 1.2's says only that memory ran out.
        if (refusedPixelBytes() > 0)
            endTooLarge(refusedPixelBytes(), layoutOut);
        if (!surfaceInRegion && std::strstr(SDL_GetError(), "Out of memory"))
            endTooLarge(0, layoutOut);
        _exit(1);
    }
    StripLayout layout = describeSurface(strip);
    if (!placeInPixelRegion(strip, layoutPixelBytes(layout), layout.pixelsAt))
        endTooLarge(layoutPixelBytes(layout), layoutOut);
    _exit(writeAll(layoutOut, &layout, sizeof layout) ? 0 : 1);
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

// A forked child goes on from fork, not from main.
void decodeIfChild() {}

bool startLoad(const std::string &imagePath)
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
    if (pixelsFd < 0 || !reservePixelRegion() || pipe(ends) != 0) {
        releasePixelRegion();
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
// how much of the shared memory it has filled. A seek past the file's end
// is no progress: a damaged decoder can seek on and on without reading.
static std::uint64_t progress()
{
    struct stat image = {};
    fstat(imageFd, &image);
    const off_t read = std::min(lseek(imageFd, 0, SEEK_CUR), image.st_size);
    struct stat pixels = {};
    fstat(pixelsFd, &pixels);
    const auto filled = static_cast<std::uint64_t>(pixels.st_blocks > 0 ? pixels.st_blocks : 0);
    return static_cast<std::uint64_t>(read > 0 ? read : 0) + filled * 512;
}

// What has come from the child so far.
struct Handover {
    StripLayout layout = {};
    std::size_t layoutBytes = 0;
    bool closed = false; // the child closed the pipe
    bool broken = false; // more than a layout
    bool reaped = false; // the child has ended, with its wait status in status
    int status = 0;
};

// Reads what the pipe holds: the layout, then only its end.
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
    h.broken = h.broken || static_cast<std::size_t>(got) > left;
}

// Whether the child has ended; it is reaped then.
static bool reap(Handover &h, int options)
{
    pid_t ended = 0;
    while ((ended = waitpid(child, &h.status, options)) < 0 && errno == EINTR) {
    }
    // Reaped by someone else, its status is unknown: it did not end well.
    if (ended < 0 && errno == ECHILD)
        h.status = -1;
    h.reaped = ended == child || (ended < 0 && errno == ECHILD);
    return h.reaped;
}

// Takes what the child hands over until it has ended, in every state of the
// handover (a child that closes its pipe and runs on included); false when
// it does not end within the limits, and then it is killed.
static bool receive(Handover &h)
{
    std::uint64_t furthest = 0;
    Clock::time_point lastProgress = started;
    while (!reap(h, WNOHANG)) {
        const Clock::time_point now = Clock::now();
        if (const std::uint64_t at = progress(); at > furthest) {
            furthest = at;
            lastProgress = now;
        }
        if (now - lastProgress >= std::chrono::seconds(decodeSeconds) ||
            now - started >= std::chrono::seconds(decodeBoundSeconds)) {
            kill(child, SIGKILL);
            reap(h, 0);
            return false;
        }
        if (h.broken)
            kill(child, SIGKILL);
        // The pipe wakes the program as the layout comes and as the child
        // ends; without it, the limits are looked at every 50 ms.
        struct pollfd ready = {h.closed ? -1 : layoutFd, POLLIN, 0};
        if (poll(&ready, 1, h.closed ? 5 : 50) > 0)
            readPipe(h);
    }
    // What the child wrote before it ended; the pipe has no writer now.
    while (!h.closed && !h.broken)
        readPipe(h);
    return true;
}

// The strip over the pixels the child left in the shared memory, mapped
// rather than copied, once they hold together there; null otherwise.
static SDL_Surface *mappedStrip(const StripLayout &layout)
{
    const std::uint64_t bytes = layoutPixelBytes(layout);
    struct stat shared = {};
    fstat(pixelsFd, &shared);
    const auto size = static_cast<std::uint64_t>(shared.st_size > 0 ? shared.st_size : 0);
    // Where SDL puts pixels: aligned, and inside the memory.
    if (!layoutHolds(layout, bytes, maxStripBytes) || layout.pixelsAt % 16 != 0 ||
        size > pixelRegionBytes() || layout.pixelsAt > size || bytes > size - layout.pixelsAt)
        return nullptr;
    if (bytes == 0)
        return surfaceFor(layout, nullptr);
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t from = layout.pixelsAt / page * page;
    // Into the addresses reserved before SDL started.
    void *at =
        mmap(pixelRegionStart() + from, layout.pixelsAt - from + bytes, PROT_READ | PROT_WRITE,
             MAP_SHARED | MAP_FIXED, pixelsFd, static_cast<off_t>(from));
    if (at == MAP_FAILED)
        return nullptr;
    SDL_Surface *strip = surfaceFor(layout, static_cast<char *>(at) + (layout.pixelsAt - from));
    if (!strip)
        return nullptr;
    mapping = at;
    mappingBytes = layout.pixelsAt - from + bytes;
    return strip;
}

SDL_Surface *finishLoad(LoadEnd &end)
{
    end = LoadEnd::refused;
    if (child <= 0)
        return nullptr;
    Handover h;
    const bool inTime = receive(h);
    SDL_Surface *strip = nullptr;
    // The child must have ended well, and every byte must be accounted for.
    const bool whole = inTime && !h.broken && h.layoutBytes == sizeof h.layout &&
                       WIFEXITED(h.status) && WEXITSTATUS(h.status) == 0;
    if (whole && h.layout.magic != tooLargeMagic)
        strip = mappedStrip(h.layout);
    const bool tooLarge =
        whole && h.layout.magic == tooLargeMagic && pixelRegionBytes() < fullPixelRegionBytes();
    lastLimit = {tooLarge ? h.layout.pixelsAt : 0, regionHolds()};
    end = !inTime    ? LoadEnd::tooSlow
          : strip    ? LoadEnd::loaded
          : tooLarge ? LoadEnd::tooLarge
                     : LoadEnd::refused;
    closeLoad();
    if (!strip)
        releasePixelRegion();
    return strip;
}

StripLimit stripLimit()
{
    return lastLimit;
}

void releaseStrip(SDL_Surface *strip)
{
    if (strip && mapping && strip->pixels >= mapping &&
        strip->pixels < static_cast<char *>(mapping) + mappingBytes) {
        strip->flags |= SDL_PREALLOC;
        SDL_FreeSurface(strip);
        releasePixelRegion();
        mapping = nullptr;
        return;
    }
    SDL_FreeSurface(strip);
}
