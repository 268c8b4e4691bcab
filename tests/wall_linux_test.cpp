// The decoding child's filter on Linux: the rules its table makes on each
// architecture, and what the filter lets a process do under this kernel.
#include "child_process.h"
#include "wall.h"
#include "wall_linux.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The calls of one architecture the rules are made for, by name; a name
// that is not here is one it lacks.
const std::map<std::string, int> *calls = nullptr;

int resolveIn(const char *name)
{
    const auto found = calls->find(name);
    return found == calls->end() ? -10031 : found->second;
}

// A few of each architecture's real numbers: the calls whose names differ.
const std::map<std::string, int> amd64 = {
    {"read", 0},     {"write", 1},        {"open", 2},     {"close", 3},        {"fstat", 5},
    {"lseek", 8},    {"mmap", 9},         {"munmap", 11},  {"brk", 12},         {"mremap", 25},
    {"sysinfo", 99}, {"exit_group", 231}, {"openat", 257}, {"newfstatat", 262}, {"statx", 332},
};
const std::map<std::string, int> i386 = {
    {"read", 3},    {"write", 4},     {"open", 5},         {"close", 6},     {"brk", 45},
    {"mmap", 90},   {"munmap", 91},   {"sysinfo", 116},    {"_llseek", 140}, {"mremap", 163},
    {"mmap2", 192}, {"fstat64", 197}, {"exit_group", 252}, {"openat", 295},  {"fstatat64", 300},
    {"statx", 383}, {"lseek", 19},    {"fstat", 108},
};
const std::map<std::string, int> s390x = {
    {"read", 3},     {"write", 4},        {"open", 5},     {"close", 6},        {"brk", 45},
    {"mmap", 90},    {"munmap", 91},      {"lseek", 19},   {"fstat", 108},      {"sysinfo", 116},
    {"mremap", 163}, {"exit_group", 248}, {"openat", 288}, {"newfstatat", 293}, {"statx", 379},
};
const std::map<std::string, int> arm64 = {
    {"openat", 56},     {"close", 57},   {"lseek", 62},      {"read", 63},     {"write", 64},
    {"newfstatat", 79}, {"fstat", 80},   {"exit_group", 94}, {"sysinfo", 179}, {"brk", 214},
    {"munmap", 215},    {"mremap", 216}, {"mmap", 222},      {"statx", 291},
};

// Each architecture's rules: the calls that must be there and how, and the
// numbers that must not (i386's old mmap, whose arguments no rule can read).
TEST(WallTable, EachArchitectureGetsItsOwnCalls)
{
    const struct {
        const char *name;
        const std::map<std::string, int> *calls;
        bool oldMmap;
        std::map<std::string, CallUse> present;
        std::vector<int> absent;
    } cases[] = {
        {"amd64",
         &amd64,
         false,
         {{"lseek", CallUse::image},
          {"fstat", CallUse::image},
          {"mmap", CallUse::memory},
          {"openat", CallUse::refused},
          {"open", CallUse::refused},
          {"newfstatat", CallUse::refused},
          {"write", CallUse::outputs}},
         {}},
        {"i386",
         &i386,
         true,
         {{"_llseek", CallUse::image},
          {"lseek", CallUse::image},
          {"fstat64", CallUse::image},
          {"mmap2", CallUse::memory},
          {"fstatat64", CallUse::refused},
          {"statx", CallUse::refused},
          {"openat", CallUse::refused}},
         {90}},
        {"s390x", &s390x, true, {{"mmap", CallUse::unchecked}, {"read", CallUse::image}}, {}},
        {"arm64",
         &arm64,
         false,
         {{"mmap", CallUse::memory}, {"openat", CallUse::refused}, {"lseek", CallUse::image}},
         {}},
    };
    for (const auto &c : cases) {
        calls = c.calls;
        const std::vector<WallRule> rules = wallRules(resolveIn, c.oldMmap);
        std::map<std::string, CallUse> made;
        for (const WallRule &rule : rules) {
            EXPECT_GE(rule.call, 0) << c.name << ": " << rule.name << ", which it lacks";
            EXPECT_EQ(rule.call, c.calls->at(rule.name)) << c.name << ": " << rule.name;
            made[rule.name] = rule.use;
            for (const int absent : c.absent)
                EXPECT_NE(rule.call, absent) << c.name << ": " << rule.name;
        }
        for (const auto &[name, use] : c.present) {
            ASSERT_EQ(made.count(name), 1U) << c.name << ": no rule for " << name;
            EXPECT_EQ(made[name], use) << c.name << ": " << name;
        }
    }
}

// How a call ended behind the wall.
enum class Ended { worked, refused, failed, killed };

const char *nameOf(Ended e)
{
    switch (e) {
    case Ended::worked: return "worked";
    case Ended::refused: return "refused with EACCES";
    case Ended::failed: return "failed otherwise";
    case Ended::killed: return "killed by SIGSYS";
    }
    return "?";
}

// Runs call behind the wall in a child; its result is 0 for done, or -1
// with errno set.
Ended behindTheWall(int imageFd, int layoutFd, const std::function<long()> &call)
{
    const pid_t child = fork();
    if (child == 0) {
        if (!raiseWall(imageFd, layoutFd))
            _exit(3);
        const long result = call();
        _exit(result >= 0 ? 0 : errno == EACCES ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        return Ended::killed;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "the wall did not go up";
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code == 0 ? Ended::worked : code == 1 ? Ended::refused : Ended::failed;
}

// The status of fd by the architecture's own fstat call.
long rawFstat(int fd, struct stat *status)
{
#ifdef SYS_fstat64
    return syscall(SYS_fstat64, fd, status);
#else
    return syscall(SYS_fstat, fd, status);
#endif
}

#if defined(__x86_64__)
// Writes nothing to fd by i386's write (call 4) through int 0x80, as a
// 32-bit program would; the result, or -1 with errno set.
long i386Write(int fd)
{
    long result = 4;
    asm volatile("int $0x80" : "+a"(result) : "b"(fd), "c"(0), "d"(0) : "memory");
    if (result < 0) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}
#endif

// What the allocation case got, kept so that the allocation is made.
void *volatile grown = nullptr;

// The raw mmap call of the architectures that have one beside mmap2, or as
// their only one with its arguments in registers (s390x's reads them from
// memory and is allowed unchecked; armhf has none).
#if defined(SYS_mmap) && !defined(__s390x__)
#define HAS_RAW_MMAP 1
// Maps memory through the architecture's raw mmap call, which on i386 is the
// old one that reads its arguments from memory.
long rawMmap(int prot)
{
#if defined(__i386__)
    const unsigned long arguments[] = {0,
                                       4096,
                                       static_cast<unsigned long>(prot),
                                       MAP_PRIVATE | MAP_ANONYMOUS,
                                       static_cast<unsigned long>(-1),
                                       0};
    const long at = syscall(SYS_mmap, arguments);
#else
    const long at = syscall(SYS_mmap, 0, 4096, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
    return at == -1 ? -1 : 0;
}
#endif

// What the filter lets the decoder do under this kernel, through the C
// library's own calls as a decoder makes them (its seek is _llseek on 32-bit
// systems, its mmap mmap2).
TEST(WallTable, FilterAllowsWhatTheDecodersNeedAndNothingElse)
{
    if (addressSanitizer)
        GTEST_SKIP() << "the sanitizer build decodes without the filter";
    if (!kernelTakesFilters())
        GTEST_SKIP() << "this kernel takes no seccomp filters (as under qemu's user mode)";
    char imagePath[] = "/tmp/stripview-wall-XXXXXX";
    const int imageFd = mkstemp(imagePath);
    ASSERT_GE(imageFd, 0);
    unlink(imagePath);
    ASSERT_EQ(write(imageFd, "image", 5), 5);
    const int otherFd = dup(imageFd);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int layoutFd = ends[1];
    char byte = 0;
    struct stat status = {};
    struct Case {
        const char *name;
        std::function<long()> call;
        Ended expected;
    };
    std::vector<Case> cases = {
        {"read the image", [&] { return static_cast<long>(read(imageFd, &byte, 1)); },
         Ended::worked},
        {"seek in the image",
         [&] { return static_cast<long>(lseek(imageFd, 3, SEEK_SET) == 3 ? 0 : -1); },
         Ended::worked},
        // The C library's own fstat asks by path (an empty one) as of glibc 2.33.
        {"the image's status", [&] { return rawFstat(imageFd, &status); }, Ended::worked},
        {"read another descriptor", [&] { return static_cast<long>(read(otherFd, &byte, 1)); },
         Ended::killed},
        {"a file's status by path", [&] { return static_cast<long>(stat("/etc/passwd", &status)); },
         Ended::refused},
        {"open /proc/cpuinfo", [] { return static_cast<long>(open("/proc/cpuinfo", O_RDONLY)); },
         Ended::refused},
        {"create a file",
         [] {
             return static_cast<long>(open("/tmp/stripview-wall-made", O_CREAT | O_WRONLY, 0600));
         },
         Ended::refused},
        {"write the layout", [&] { return static_cast<long>(write(layoutFd, "x", 1)); },
         Ended::worked},
        {"write to standard output", [] { return static_cast<long>(write(STDOUT_FILENO, "", 0)); },
         Ended::killed},
        {"map memory",
         [] {
             void *at =
                 mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             return at == MAP_FAILED ? -1L : 0L;
         },
         Ended::worked},
        {"allocate 64 MiB",
         [] {
             grown = std::malloc(64 << 20);
             return grown ? 0L : -1L;
         },
         Ended::worked},
        {"map executable memory",
         [] {
             void *at =
                 mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             return at == MAP_FAILED ? -1L : 0L;
         },
         Ended::killed},
        {"map the image",
         [&] {
             void *at = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, imageFd, 0);
             return at == MAP_FAILED ? -1L : 0L;
         },
         Ended::killed},
        {"make memory executable",
         [] {
             static char page[8192];
             auto *at = reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(page) + 4095) /
                                                 4096 * 4096);
             return static_cast<long>(mprotect(at, 4096, PROT_READ | PROT_EXEC));
         },
         Ended::killed},
        {"open a socket", [] { return static_cast<long>(socket(AF_UNIX, SOCK_STREAM, 0)); },
         Ended::killed},
    };
#if defined(HAS_RAW_MMAP)
    cases.push_back({"map executable memory by the raw mmap",
                     [] { return rawMmap(PROT_READ | PROT_EXEC); }, Ended::killed});
#endif
#if defined(__x86_64__)
    // The filter is for the native ABI alone: i386's write, through int 0x80.
    cases.push_back({"write the layout through the i386 ABI", [&] { return i386Write(layoutFd); },
                     Ended::killed});
#endif
    for (const auto &c : cases) {
        const Ended ended = behindTheWall(imageFd, layoutFd, c.call);
        EXPECT_EQ(ended, c.expected)
            << c.name << ": " << nameOf(ended) << ", expected " << nameOf(c.expected);
    }
    unlink("/tmp/stripview-wall-made");
    close(ends[0]);
    close(ends[1]);
    close(otherFd);
    close(imageFd);
}

} // namespace
