// The wall on POSIX systems other than Linux: only the memory limits, with
// 1 GiB of room for the program's own mappings, which there is no portable
// way to read. No seccomp and no PR_SET_PDEATHSIG: a child whose program was
// killed ends after decodeBoundSeconds, by the alarm it set itself.
#include "wall.h"
#include "walled_decode.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

int anonymousFile()
{
    char name[64];
    std::snprintf(name, sizeof name, "/stripview-%ld", static_cast<long>(getpid()));
    const int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0)
        shm_unlink(name);
    return fd;
}

bool endWithParent(pid_t parent)
{
    return getppid() == parent;
}

// The core limit of 0 that decode_child_posix.cpp sets is all there is.
bool dumpNoCore()
{
    return true;
}

void closeOtherDescriptors(const int *keep, int count)
{
    const long open = sysconf(_SC_OPEN_MAX);
    const int end = open > 0 && open < 65536 ? static_cast<int>(open) : 65536;
    for (int fd = 3; fd < end; ++fd)
        if (std::find(keep, keep + count, fd) == keep + count)
            close(fd);
}

std::uint64_t mappedBytes()
{
    return std::uint64_t{1} << 30;
}

bool raiseWall(int /*imageFd*/, int /*layoutFd*/)
{
    return true;
}
