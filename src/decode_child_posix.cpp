// The decoding child on POSIX systems. The program opens the strip, makes
// the shared memory and the pipe, reserves the addresses the shared memory
// will be mapped at, and forks before SDL starts, while it is still small
// and has one thread; the child maps the shared memory there, drops all it
// can (wall.h), decodes once with the pixels made in the shared memory
// (pixel_region.h), and writes the layout, with where the pixels are, to
// the pipe. The program watches it (decode_watch.cpp) through the file
// descriptions they share, and maps the strip into the same addresses.
#include "decode_child.h"
#include "decode_watch.h"
#include "handover.h"
#include "pixel_region.h"
#include "wall.h"
#include "walled_decode.h"

#include <SDL_image.h>

#include <algorithm>
#include <cerrno>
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

// The load under way: set by startLoad, cleared by closeChild.
static pid_t child = -1;
static int imageFd = -1;
static int pixelsFd = -1;
static int layoutFd = -1;
static bool pipeClosed = false;
static bool reaped = false;
static int childStatus = 0;
static bool stoppedNow = false;       // the child was stopped when last seen
static bool stoppedSinceLook = false; // it was stopped at some moment since the last look
static struct sigaction startupChildAction = {};
// The shared memory the strip's pixels stay in, mapped by mapShared.
static void *mapping = nullptr;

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

std::uint64_t stripRoom()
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
    if (!endWithParent(parent) || !dumpNoCore() || !lowerLimit(RLIMIT_CORE, 0))
        _exit(1);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ctrl+C is the program's to answer; the child ends with it.
    (void)signal(SIGINT, SIG_IGN);
    // The decoders' own lines (libpng's, the C library's heap checks) go nowhere.
    const int devNull = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2 && devNull >= 0; ++fd)
        dup2(devNull, fd);
    const int keep[] = {imageFd, pixelsFd, layoutOut};
    closeOtherDescriptors(keep, 3);
    // Where the child cannot end with its program, it ends by itself, at a
    // bound on its processor time, which a stop (Ctrl+Z) does not spend.
    if (!lowerLimit(RLIMIT_CPU, decodeBoundSeconds + 5))
        _exit(1);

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

void closeChild()
{
    // The reserved addresses stay only under the strip mapped there.
    if (!mapping)
        releasePixelRegion();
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
        closeChild();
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
        closeChild();
        return false;
    }
    pipeClosed = false;
    reaped = false;
    stoppedNow = false;
    watchChild();
    return true;
}

std::uint64_t childProgress()
{
    struct stat image = {};
    fstat(imageFd, &image);
    const off_t read = std::min(lseek(imageFd, 0, SEEK_CUR), image.st_size);
    struct stat pixels = {};
    fstat(pixelsFd, &pixels);
    const auto filled = static_cast<std::uint64_t>(pixels.st_blocks > 0 ? pixels.st_blocks : 0);
    return static_cast<std::uint64_t>(read > 0 ? read : 0) + filled * 512;
}

long readFromChild(char *into, std::size_t room, int waitMilliseconds)
{
    struct pollfd ready = {pipeClosed ? -1 : layoutFd, POLLIN, 0};
    if (poll(&ready, 1, waitMilliseconds) <= 0 || pipeClosed)
        return pipeClosed ? 0 : -1;
    const ssize_t got = read(layoutFd, into, room);
    if (got < 0 && errno == EINTR)
        return -1;
    pipeClosed = got <= 0;
    return got > 0 ? static_cast<long>(got) : 0;
}

// Whether the child has ended, waiting for it with options; it is reaped
// then. Its stops and continues meanwhile are noted.
static bool reap(int options)
{
    while (!reaped) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, options | WUNTRACED | WCONTINUED);
        if (ended < 0 && errno == EINTR)
            continue;
        if (ended == child && (WIFSTOPPED(status) || WIFCONTINUED(status))) {
            stoppedNow = WIFSTOPPED(status);
            stoppedSinceLook = true;
            continue;
        }
        if (ended == 0 || (ended < 0 && errno != ECHILD))
            return false;
        // Reaped by someone else, its status is unknown: it did not end well.
        childStatus = ended == child ? status : -1;
        reaped = true;
    }
    return true;
}

bool childEnded(bool &endedWell, bool &wasStopped)
{
    stoppedSinceLook = stoppedNow;
    const bool ended = reap(WNOHANG);
    wasStopped = stoppedSinceLook;
    endedWell = ended && WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0;
    return ended;
}

void endChild()
{
    kill(child, SIGKILL);
    reap(0);
}

std::uint64_t sharedBytes()
{
    struct stat shared = {};
    fstat(pixelsFd, &shared);
    const auto size = static_cast<std::uint64_t>(shared.st_size > 0 ? shared.st_size : 0);
    return size <= pixelRegionBytes() ? size : 0;
}

void *mapShared(std::uint64_t at, std::uint64_t bytes)
{
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t from = at / page * page;
    // Into the addresses reserved before SDL started.
    void *start = mmap(pixelRegionStart() + from, at - from + bytes, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_FIXED, pixelsFd, static_cast<off_t>(from));
    if (start == MAP_FAILED)
        return nullptr;
    mapping = start;
    return static_cast<char *>(start) + (at - from);
}

void unmapShared(void * /*pixels*/)
{
    releasePixelRegion();
    mapping = nullptr;
}
