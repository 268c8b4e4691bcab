// The wall on Linux. The seccomp filter allows only the calls the decoders
// make, none that takes a path; every one of them was needed by some input
// of some format (TIFF's qsort asks sysinfo for the page count), and any
// other call ends the child. The filter is for the native ABI alone: a call
// through another (i386's int 0x80 on amd64, x32) ends the child too,
// libseccomp's default for an architecture the filter does not name.
// Where the kernel has no seccomp filters (one built without them, or before
// 3.17; qemu's user mode and valgrind answer as such a kernel would) the
// child decodes behind the rest of the wall; any other failure to load the
// filter stops the decode.
#include "wall_linux.h"
#include "wall.h"
#include "walled_decode.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

int anonymousFile()
{
    return static_cast<int>(syscall(SYS_memfd_create, "stripview", MFD_CLOEXEC));
}

bool endWithParent(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return getppid() == parent;
}

bool dumpNoCore()
{
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

// Closes first to last; a kernel before 5.9 has no close_range.
static void closeRange(unsigned first, unsigned last)
{
    if (first > last || syscall(SYS_close_range, first, last, 0) == 0)
        return;
    const long open = sysconf(_SC_OPEN_MAX);
    const unsigned end = std::min(last, static_cast<unsigned>(open > 0 ? open : 1024));
    for (unsigned fd = first; fd <= end; ++fd)
        close(static_cast<int>(fd));
}

void closeOtherDescriptors(const int *keep, int count)
{
    std::vector<int> kept(keep, keep + count);
    std::sort(kept.begin(), kept.end());
    unsigned next = 3;
    for (const int fd : kept) {
        if (fd < static_cast<int>(next))
            continue;
        closeRange(next, static_cast<unsigned>(fd) - 1);
        next = static_cast<unsigned>(fd) + 1;
    }
    closeRange(next, ~0U);
}

std::uint64_t mappedBytes()
{
    char text[128] = "";
    std::FILE *statm = std::fopen("/proc/self/statm", "re");
    if (!statm)
        return 0;
    const bool read = std::fgets(text, sizeof text, statm) != nullptr;
    (void)std::fclose(statm);
    const unsigned long long pages = read ? std::strtoull(text, nullptr, 10) : 0;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// What the decoders may do, and each architecture's calls for it. Opening a
// file and asking a file's status by path fail for every file: with an
// absolute path the kernel ignores the descriptor, so no rule could tell the
// file asked for. The C library asks the image's status by path as a stream
// seeks from its end (TIFF does), and libjpeg-turbo reads /proc/cpuinfo on
// ARM for its SIMD code; both go on without.
static const WallEntry wallTable[] = {
    {"read the image", CallUse::image, {"read"}},
    {"seek in the image", CallUse::image, {"lseek", "_llseek"}},
    {"the image's status", CallUse::image, {"fstat", "fstat64"}},
    {"a file's status by path", CallUse::refused, {"newfstatat", "statx", "fstatat64"}},
    {"opening a file", CallUse::refused, {"openat", "open"}},
    {"write the layout and errors", CallUse::outputs, {"write"}},
    {"map memory", CallUse::memory, {"mmap", "mmap2"}},
    {"unmap, move and grow memory", CallUse::always, {"munmap", "mremap", "brk"}},
    {"close", CallUse::always, {"close"}},
    {"the page count", CallUse::always, {"sysinfo"}},
    {"end", CallUse::always, {"exit_group"}},
};

std::vector<WallRule> wallRules(int (*resolve)(const char *name), bool oldMmap)
{
    std::vector<WallRule> rules;
    const bool hasMmap2 = resolve("mmap2") >= 0;
    for (const WallEntry &entry : wallTable) {
        for (const char *const *name = entry.calls; name < std::end(entry.calls) && *name; ++name) {
            const int call = resolve(*name);
            if (call < 0)
                continue;
            CallUse use = entry.use;
            // The old mmap reads its arguments from memory, which no rule can
            // see: never beside mmap2, and unchecked where it alone maps.
            if (use == CallUse::memory && oldMmap && std::strcmp(*name, "mmap") == 0) {
                if (hasMmap2)
                    continue;
                use = CallUse::unchecked;
            }
            rules.push_back({call, use, *name});
        }
    }
    return rules;
}

// This architecture's number for a call; negative where it has none
// (libseccomp gives a call another architecture has a negative number).
static int nativeCall(const char *name)
{
    const int call = seccomp_syscall_resolve_name_arch(SCMP_ARCH_NATIVE, name);
    return call == __NR_SCMP_ERROR ? -1 : call;
}

// Whether i386's and s390x's mmap, which reads its arguments from memory, is this one's.
#if defined(__i386__) || defined(__s390x__) || defined(__s390__)
static constexpr bool oldMmap = true;
#else
static constexpr bool oldMmap = false;
#endif

static bool addRule(scmp_filter_ctx filter, const WallRule &rule, int imageFd, int layoutFd)
{
    const auto on = [](int fd) { return SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd)); };
    switch (rule.use) {
    case CallUse::image:
        return seccomp_rule_add(filter, SCMP_ACT_ALLOW, rule.call, 1, on(imageFd)) == 0;
    case CallUse::outputs:
        return seccomp_rule_add(filter, SCMP_ACT_ALLOW, rule.call, 1, on(layoutFd)) == 0 &&
               seccomp_rule_add(filter, SCMP_ACT_ALLOW, rule.call, 1, on(STDERR_FILENO)) == 0;
    case CallUse::refused:
        return seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), rule.call, 0) == 0;
    case CallUse::memory:
        return seccomp_rule_add(filter, SCMP_ACT_ALLOW, rule.call, 2,
                                SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0),
                                SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_ANONYMOUS, MAP_ANONYMOUS)) == 0;
    case CallUse::always:
    case CallUse::unchecked: return seccomp_rule_add(filter, SCMP_ACT_ALLOW, rule.call, 0) == 0;
    }
    return false;
}

// Whether this kernel takes seccomp filters: no seccomp call at all (before
// 3.17, or valgrind, which does not know it and would hand the older prctl
// to the kernel for itself; qemu's user mode) or a prctl that knows no
// filters (a kernel built without them) say it does not. With a filter at
// address 0 a kernel that takes them answers EFAULT.
static bool kernelTakesFilters()
{
    std::uint32_t killProcess = SECCOMP_RET_KILL_PROCESS;
    if (syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &killProcess) != 0 && errno == ENOSYS)
        return false;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, nullptr, 0, 0) != 0 && errno == EFAULT;
}

static bool loadFilter(int imageFd, int layoutFd)
{
    if (addressSanitizer || !kernelTakesFilters())
        return true;
    // Killing the process needs Linux 4.14; the child has one thread, so
    // killing the thread is the same, and the way back where the kernel (or
    // valgrind) cannot say whether it has the other.
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        filter = seccomp_init(SCMP_ACT_KILL);
    if (!filter)
        return false;
    seccomp_attr_set(filter, SCMP_FLTATR_API_SYSRAWRC, 1);
    bool added = true;
    for (const WallRule &rule : wallRules(nativeCall, oldMmap))
        added = added && addRule(filter, rule, imageFd, layoutFd);
    const bool loaded = added && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return loaded;
}

bool raiseWall(int imageFd, int layoutFd)
{
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && loadFilter(imageFd, layoutFd);
}
