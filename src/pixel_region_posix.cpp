// The region is a bump allocator over the shared memory: the decoders free
// little, and what they free of it is never needed again, as the child
// ends after one decode. Allocations below largeBytes, and any that no
// longer fit, go to the C library as before.
#include "pixel_region.h"

#include "walled_decode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

static char *region = nullptr;
static std::uint64_t regionBytes = 0;
static std::uint64_t used = 0;
static std::uint64_t refused = 0;

// Below this, an allocation is no surface worth keeping out of a copy.
static constexpr std::size_t largeBytes = std::size_t{1} << 20;
// SDL aligns a surface's pixels to at most 64 bytes, within what it asks for.
static constexpr std::uint64_t alignment = 64;
// The steps a smaller region is looked for in.
static constexpr std::uint64_t regionStep = std::uint64_t{64} << 20;

// Sizes of what the region holds, for realloc: a decode makes few.
static constexpr int kept = 16;
static void *keptAt[kept];
static std::size_t keptBytes[kept];

#ifndef MAP_NORESERVE
#define MAP_NORESERVE 0
#endif

// Addresses no one can use until they are mapped again; null when they
// cannot be had.
static void *reserve(std::uint64_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX)
        return nullptr;
    void *at = mmap(nullptr, static_cast<std::size_t>(bytes), PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return at == MAP_FAILED ? nullptr : at;
}

// Whether this process's address space holds all the sizes at once.
static bool addressSpaceHolds(const std::uint64_t *sizes, int count)
{
    void *at[4] = {};
    bool held = count <= 4;
    for (int i = 0; i < count && held; ++i)
        held = (at[i] = reserve(sizes[i])) != nullptr;
    for (int i = 0; i < count && i < 4; ++i)
        if (at[i])
            munmap(at[i], static_cast<std::size_t>(sizes[i]));
    return held;
}

std::uint64_t fullPixelRegionBytes()
{
    return maxStripBytes + (std::uint64_t{1} << 20);
}

std::uint64_t largestRegion(std::uint64_t full, std::uint64_t step, std::uint64_t room,
                            bool surfaceOutside,
                            bool (*canHold)(const std::uint64_t *sizes, int count))
{
    for (std::uint64_t bytes = full; bytes > 0; bytes = bytes > step ? bytes - step : 0) {
        const std::uint64_t sizes[] = {bytes, room, bytes};
        if (canHold(sizes, surfaceOutside ? 3 : 2))
            return bytes;
    }
    return 0;
}

bool reservePixelRegion()
{
    releasePixelRegion();
    const std::uint64_t bytes = largestRegion(fullPixelRegionBytes(), regionStep, sdlRoomBytes,
                                              !surfaceInPixelRegion(), addressSpaceHolds);
    region = static_cast<char *>(reserve(bytes));
    regionBytes = region ? bytes : 0;
    return region != nullptr;
}

std::uint64_t pixelRegionBytes()
{
    return regionBytes;
}

char *pixelRegionStart()
{
    return region;
}

void releasePixelRegion()
{
    if (region)
        munmap(region, static_cast<std::size_t>(regionBytes));
    region = nullptr;
    regionBytes = 0;
}

bool mapPixelRegion(int fd)
{
    if (!region || ftruncate(fd, static_cast<off_t>(regionBytes)) != 0)
        return false;
    if (mmap(region, static_cast<std::size_t>(regionBytes), PROT_READ | PROT_WRITE,
             MAP_SHARED | MAP_FIXED, fd, 0) != region)
        return false;
#ifdef MADV_DONTDUMP
    // Where a core is written all the same (fs.suid_dumpable 2), not the 2 GiB of the region.
    (void)madvise(region, static_cast<std::size_t>(regionBytes), MADV_DONTDUMP);
#endif
    return true;
}

static bool inRegion(const void *p)
{
    const char *c = static_cast<const char *>(p);
    return region && c >= region && c < region + regionBytes;
}

static void *regionMalloc(std::size_t bytes)
{
    // As SDL's own allocator: no allocation is of nothing.
    if (bytes == 0)
        bytes = 1;
    const std::uint64_t at = (used + alignment - 1) / alignment * alignment;
    if (bytes < largeBytes)
        return std::malloc(bytes);
    if (at + bytes > regionBytes) {
        refused = std::max<std::uint64_t>(refused, bytes);
        return std::malloc(bytes);
    }
    for (int i = 0; i < kept; ++i) {
        if (!keptAt[i]) {
            used = at + bytes;
            keptAt[i] = region + at;
            keptBytes[i] = bytes;
            return keptAt[i];
        }
    }
    return std::malloc(bytes);
}

static void *regionCalloc(std::size_t count, std::size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    // The region's pages are new and so zero: nothing in it is handed out twice.
    void *p = regionMalloc(count * size);
    if (p && !inRegion(p))
        std::memset(p, 0, count * size);
    return p;
}

static void *regionRealloc(void *p, std::size_t bytes)
{
    if (!inRegion(p))
        return std::realloc(p, bytes);
    std::size_t had = 0;
    for (int i = 0; i < kept; ++i)
        if (keptAt[i] == p)
            had = keptBytes[i];
    void *moved = regionMalloc(bytes);
    if (moved)
        std::memcpy(moved, p, had < bytes ? had : bytes);
    return moved;
}

static void regionFree(void *p)
{
    if (!inRegion(p))
        std::free(p);
}

using SetMemory = int (*)(void *(*)(std::size_t), void *(*)(std::size_t, std::size_t),
                          void *(*)(void *, std::size_t), void (*)(void *));

// SDL 2's way to set its allocator, where SDL 2 is beneath; null otherwise.
static SetMemory memorySetter()
{
    // sdl12-compat loads SDL 2 (or sdl2-compat over SDL 3) as it is loaded.
    void *sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    return sdl2 ? reinterpret_cast<SetMemory>(dlsym(sdl2, "SDL_SetMemoryFunctions")) : nullptr;
}

bool surfaceInPixelRegion()
{
    return memorySetter() != nullptr;
}

bool allocateInPixelRegion()
{
    const SetMemory set = memorySetter();
    return region && set && set(regionMalloc, regionCalloc, regionRealloc, regionFree) == 0;
}

std::uint64_t refusedPixelBytes()
{
    return refused;
}

bool placeInPixelRegion(const SDL_Surface *surface, std::uint64_t bytes, std::uint64_t &at)
{
    if (inRegion(surface->pixels)) {
        at = static_cast<std::uint64_t>(static_cast<char *>(surface->pixels) - region);
        return true;
    }
    at = 0;
    if (bytes > regionBytes)
        return false;
    if (bytes > 0)
        std::memcpy(region, surface->pixels, bytes);
    return true;
}
