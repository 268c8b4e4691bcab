// The wall on Linux. The seccomp filter allows only the calls the decoders
// make, none that takes a path; every one of them was needed by some input
// of some format (TIFF's qsort asks sysinfo for the page count), and any
// other call ends the child.
// Where the kernel has no seccomp filters (one built without them, or before
// 3.17; qemu's user mode and valgrind answer as such a kernel would) the
// child decodes behind the rest of the wall; any other failure to load the
// filter stops the decode.
#include "wall.h"
#include "walled_decode.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

// Adds a rule allowing call, by name (a call this architecture lacks is
// skipped), under up to two argument conditions.
static bool allow(scmp_filter_ctx filter, const char *call, unsigned count = 0,
                  scmp_arg_cmp first = {}, scmp_arg_cmp second = {})
{
    const int number = seccomp_syscall_resolve_name(call);
    if (number == __NR_SCMP_ERROR)
        return true;
    const scmp_arg_cmp conditions[] = {first, second};
    return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, number, count, conditions) == 0;
}

static bool loadFilter(int imageFd, int layoutFd)
{
    if (addressSanitizer)
        return true;
    // No seccomp system call: a kernel before 3.17, or valgrind, which does
    // not know it and would hand the older prctl to the kernel for itself.
    std::uint32_t killProcess = SECCOMP_RET_KILL_PROCESS;
    if (syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &killProcess) != 0 && errno == ENOSYS)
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
    const auto on = [](int fd) { return SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd)); };
    // newfstatat takes a path as well as a descriptor, and with an absolute
    // path the kernel ignores the descriptor: no filter can tell the file
    // asked for, so the call fails for every file. The C library asks it of
    // the image as a stream seeks from its end (TIFF does), and then seeks
    // without it.
    const int statAt = seccomp_syscall_resolve_name("newfstatat");
    bool added = allow(filter, "read", 1, on(imageFd)) && allow(filter, "lseek", 1, on(imageFd)) &&
                 allow(filter, "fstat", 1, on(imageFd)) &&
                 (statAt == __NR_SCMP_ERROR ||
                  seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), statAt, 0) == 0);
    for (const int fd : {layoutFd, STDERR_FILENO})
        added = added && allow(filter, "write", 1, on(fd));
    added = added &&
            allow(filter, "mmap", 2, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0),
                  SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_ANONYMOUS, MAP_ANONYMOUS)) &&
            allow(filter, "munmap") && allow(filter, "mremap") && allow(filter, "brk") &&
            allow(filter, "close") && allow(filter, "exit_group") && allow(filter, "sysinfo");
    int loaded = added ? seccomp_load(filter) : -1;
    seccomp_release(filter);
    if (loaded == -EINVAL || loaded == -ENOSYS)
        loaded = 0; // no seccomp filters here
    return loaded == 0;
}

bool raiseWall(int imageFd, int layoutFd)
{
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && loadFilter(imageFd, layoutFd);
}
