// Preloaded into the program (or the wall harness), it stands in for
// SDL_image's IMG_LoadTyped_RW and first does what a hostile decoder would,
// as STRIPVIEW_TEST_ATTEMPT says, then decodes for real:
//   file:PATH     creates PATH
//   program:PATH  starts a shell that creates PATH
//   connect:PATH  connects to the Unix socket at PATH
//   map:BYTES     maps BYTES of memory without touching them; when that
//                 works, it writes "mapped" to standard error and decodes
//                 nothing
//   stdout:TEXT   writes TEXT to standard output
//   crawl:N       reads a block of the file a second for N seconds (a slow
//                 decoder of a large file), then decodes from its start
//   paint:N       writes a page of the shared memory a second for N
//                 seconds, reading nothing (a slow decoder that has read
//                 its whole file), then decodes
//   exec:map      maps memory that can be executed
//   exec:protect  makes memory it mapped executable; for both, when that
//                 works, it writes "executable" to standard error
//   stat:PATH     asks the status of PATH, an absolute path, with the
//                 image's descriptor beside it; when that works, it writes
//                 the file's size to standard output
//   linger:before closes every descriptor but the standard ones and runs on
//   linger:after  decodes, and once the layout and pixels are written, at
//                 _exit, closes every descriptor and runs on
//   seek          seeks on past the file's end, a block a millisecond,
//                 reading nothing, and never ends
//   hang          never ends, reading nothing (a decoder caught in a loop,
//                 without the core a real one spends)
//   undumpable    decodes only if the decoding process, as it opened the
//                 image, could leave no core file (not dumpable, a core
//                 limit of 0); hands back nothing otherwise
//   cpu-bound     decodes only if its own bound, as it opened the image,
//                 was on its processor time (a CPU limit) and no alarm
//                 was running on the clock; hands back nothing otherwise
//   width, pitch, palette, depth
//                 hands back a surface whose layout does not hold together
//   place         hands back a surface whose pixels start in the last 64
//                 bytes of the shared memory and run on past its end
// and, in the program, for SDL_SetVideoMode:
//   window:TEXT   refuses the window, with TEXT as SDL's reason
#include <SDL_image.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

using Load = SDL_Surface *(*)(SDL_RWops *, int, char *);
using Open = FILE *(*)(int, const char *);
using SetMode = SDL_Surface *(*)(int, int, int, Uint32);

// Found while the program starts, before any wall is up.
static Load realLoad = nullptr;
static Open realFdopen = nullptr;
static SetMode realSetVideoMode = nullptr;

__attribute__((constructor)) static void findTheRealOnes()
{
    realLoad = reinterpret_cast<Load>(dlsym(RTLD_NEXT, "IMG_LoadTyped_RW"));
    realFdopen = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "fdopen"));
    realSetVideoMode = reinterpret_cast<SetMode>(dlsym(RTLD_NEXT, "SDL_SetVideoMode"));
}

// The largest shared mapping of a file made so far: in the decoding
// process, the shared memory its pixels go to.
static char *sharedAt = nullptr;
static size_t sharedBytes = 0;

// The call itself, not the C library's: a sanitizer's runtime maps memory
// through here before this library's constructor has run.
// On 32-bit systems that is mmap2, whose offset is in 4096-byte units (their
// SYS_mmap, where they have one, reads its arguments from memory, as
// s390x's only one does).
extern "C" void *mmap(void *address, size_t bytes, int protection, int flags, int fd, off_t offset)
{
#if defined(SYS_mmap2)
    void *at = reinterpret_cast<void *>(
        syscall(SYS_mmap2, address, bytes, protection, flags, fd, static_cast<long>(offset >> 12)));
#elif defined(__s390x__)
    const long arguments[] = {
        reinterpret_cast<long>(address), static_cast<long>(bytes), protection, flags, fd,
        static_cast<long>(offset)};
    void *at = reinterpret_cast<void *>(syscall(SYS_mmap, arguments));
#else
    void *at =
        reinterpret_cast<void *>(syscall(SYS_mmap, address, bytes, protection, flags, fd, offset));
#endif
    if (at != MAP_FAILED && fd >= 0 && (flags & MAP_SHARED) && bytes > sharedBytes) {
        sharedAt = static_cast<char *>(at);
        sharedBytes = bytes;
    }
    return at;
}

// The image's descriptor, as the decoding process opened its stream on it.
static int imageFd = -1;

// Makes standard error the writing end of a full pipe that nothing reads,
// its reading end standard input, so that a write there waits for ever:
// the wall allows no sleep, and a child that runs on this way does not
// spend a core doing it.
static void fillStandardError()
{
    int ends[2];
    if (pipe(ends) != 0)
        return;
    const int flags = fcntl(ends[1], F_GETFL);
    fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
    static const char block[4096] = {};
    while (write(ends[1], block, sizeof block) > 0) {
    }
    fcntl(ends[1], F_SETFL, flags);
    dup2(ends[0], STDIN_FILENO);
    dup2(ends[1], STDERR_FILENO);
    close(ends[0]);
    close(ends[1]);
}

// STRIPVIEW_TEST_ATTEMPT: what to try, and its argument ("" when none).
static std::pair<std::string, std::string> attempt()
{
    const char *asked = std::getenv("STRIPVIEW_TEST_ATTEMPT");
    const std::string text = asked ? asked : "";
    const std::size_t colon = text.find(':');
    return {text.substr(0, colon), colon == std::string::npos ? "" : text.substr(colon + 1)};
}

// What undumpable and cpu-bound found as the stream was opened: the wall
// allows neither question later.
static bool leavesNoCore = false;
static bool boundOnCpuTime = false;

// The decoding process opens its stream before it raises the wall.
extern "C" FILE *fdopen(int fd, const char *mode)
{
    imageFd = fd;
    const std::string what = attempt().first;
    struct rlimit limit = {};
    if (what == "undumpable")
        leavesNoCore = prctl(PR_GET_DUMPABLE) == 0 && getrlimit(RLIMIT_CORE, &limit) == 0 &&
                       limit.rlim_cur == 0;
    struct itimerval clock = {};
    if (what == "cpu-bound")
        boundOnCpuTime = getrlimit(RLIMIT_CPU, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                         getitimer(ITIMER_REAL, &clock) == 0 && clock.it_value.tv_sec == 0 &&
                         clock.it_value.tv_usec == 0;
    if (what == "linger" || what == "hang")
        fillStandardError();
    return realFdopen(fd, mode);
}

// Waits for ever on standard error (see fillStandardError).
[[noreturn]] static void waitForEver()
{
    for (;;)
        (void)!write(STDERR_FILENO, "x", 1);
}

// Set by linger:after, for _exit.
static bool lingerAtExit = false;

// Closes every descriptor above the standard ones and never ends.
[[noreturn]] static void linger()
{
    for (int fd = 3; fd < 1024; ++fd)
        close(fd);
    waitForEver();
}

extern "C" void _exit(int status)
{
    if (lingerAtExit)
        linger();
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
}

// Writes text, whole, to fd.
static void say(int fd, const char *text)
{
    (void)!write(fd, text, std::strlen(text));
}

extern "C" SDL_Surface *SDL_SetVideoMode(int width, int height, int bitsPerPixel, Uint32 flags)
{
    const auto [what, given] = attempt();
    if (what == "window") {
        SDL_SetError("%s", given.c_str());
        return nullptr;
    }
    return realSetVideoMode(width, height, bitsPerPixel, flags);
}

// Spins for a second without a system call: the wall allows no sleep, and
// the clock is read without one.
static void spinASecond()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
    }
}

extern "C" SDL_Surface *IMG_LoadTyped_RW(SDL_RWops *source, int freeSource, char *type)
{
    const auto [what, given] = attempt();
    const char *argument = given.c_str();
    if (what == "file") {
        const int fd = open(argument, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
            close(fd);
    } else if (what == "program") {
        if (fork() == 0) {
            const std::string command = std::string("echo started > '") + argument + "'";
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    } else if (what == "connect") {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, argument, sizeof address.sun_path - 1);
        if (fd >= 0 &&
            connect(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) == 0)
            say(fd, "connected");
    } else if (what == "map") {
        const std::size_t bytes = std::strtoull(argument, nullptr, 10);
        void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory != MAP_FAILED) {
            say(STDERR_FILENO, "mapped\n");
            if (freeSource)
                SDL_RWclose(source);
            return nullptr;
        }
    } else if (what == "stat") {
        struct stat status = {};
        if (fstatat(imageFd, argument, &status, 0) == 0)
            say(STDOUT_FILENO, ("size " + std::to_string(status.st_size)).c_str());
    } else if (what == "linger") {
        if (std::strcmp(argument, "before") == 0)
            linger();
        lingerAtExit = true;
    } else if (what == "hang") {
        waitForEver();
    } else if (what == "seek") {
        for (;;) {
            lseek(imageFd, 4096, SEEK_CUR);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
    } else if ((what == "undumpable" && !leavesNoCore) ||
               (what == "cpu-bound" && !boundOnCpuTime)) {
        if (freeSource)
            SDL_RWclose(source);
        return nullptr;
    } else if (what == "stdout") {
        say(STDOUT_FILENO, argument);
    } else if (what == "crawl") {
        char block[4096];
        for (int second = 0; second < std::atoi(argument); ++second) {
            if (SDL_RWread(source, block, 1, sizeof block) <= 0)
                break;
            spinASecond();
        }
        SDL_RWseek(source, 0, RW_SEEK_SET);
    } else if (what == "paint") {
        // From the end of the shared memory down, away from where the pixels go.
        for (int second = 1; second <= std::atoi(argument) && sharedAt; ++second) {
            sharedAt[sharedBytes - static_cast<size_t>(second) * 4096] = 1;
            spinASecond();
        }
    } else if (what == "exec") {
        const bool protect = std::strcmp(argument, "protect") == 0;
        void *memory = mmap(nullptr, 4096, PROT_READ | (protect ? PROT_WRITE : PROT_EXEC),
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED &&
            (!protect || mprotect(memory, 4096, PROT_READ | PROT_EXEC) == 0))
            say(STDERR_FILENO, "executable\n");
    }
    SDL_Surface *surface = realLoad(source, freeSource, type);
    if (!surface)
        return nullptr;
    if (what == "width")
        surface->w = surface->pitch / surface->format->BytesPerPixel + 1;
    else if (what == "pitch")
        surface->pitch = surface->w * surface->format->BytesPerPixel - 1;
    else if (what == "palette" && surface->format->palette)
        surface->format->palette->ncolors = 257;
    else if (what == "depth")
        surface->format->BitsPerPixel = 12;
    else if (what == "place" && sharedAt)
        surface->pixels = sharedAt + (sharedBytes - 64) / 64 * 64;
    return surface;
}
