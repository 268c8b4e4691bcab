// The region is a bump allocator over the shared memory: the decoders free
// little, and what they free of it is never needed again, as the child
// ends after one decode. Allocations below largeBytes, and any that no
// longer fit, go to the C library as before.
#include "pixel_region.h"

#include "walled_decode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

static char *region = nullptr;
static std::uint64_t used = 0;

// Below this, an allocation is no surface worth keeping out of a copy.
static constexpr std::size_t largeBytes = std::size_t{1} << 20;
// SDL aligns a surface's pixels to at most 64 bytes, within what it asks for.
static constexpr std::uint64_t alignment = 64;

// Sizes of what the region holds, for realloc: a decode makes few.
static constexpr int kept = 16;
static void *keptAt[kept];
static std::size_t keptBytes[kept];

std::uint64_t pixelRegionBytes()
{
    return maxStripBytes + (std::uint64_t{1} << 20);
}

bool mapPixelRegion(int fd)
{
    const auto bytes = static_cast<off_t>(pixelRegionBytes());
    if (ftruncate(fd, bytes) != 0)
        return false;
    void *at =
        mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    region = at == MAP_FAILED ? nullptr : static_cast<char *>(at);
#ifdef MADV_DONTDUMP
    // Where a core is written all the same (fs.suid_dumpable 2), not the 2 GiB of the region.
    if (region)
        (void)madvise(region, static_cast<std::size_t>(bytes), MADV_DONTDUMP);
#endif
    return region != nullptr;
}

static bool inRegion(const void *p)
{
    const char *c = static_cast<const char *>(p);
    return region && c >= region && c < region + pixelRegionBytes();
}

static void *regionMalloc(std::size_t bytes)
{
    // As SDL's own allocator: no allocation is of nothing.
    if (bytes == 0)
        bytes = 1;
    const std::uint64_t at = (used + alignment - 1) / alignment * alignment;
    if (bytes < largeBytes || at + bytes > pixelRegionBytes())
        return std::malloc(bytes);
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

bool allocateInPixelRegion()
{
    using SetMemory = int (*)(void *(*)(std::size_t), void *(*)(std::size_t, std::size_t),
                              void *(*)(void *, std::size_t), void (*)(void *));
    // sdl12-compat loads SDL 2 (or sdl2-compat over SDL 3) as it is loaded.
    void *sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    auto *set = sdl2 ? reinterpret_cast<SetMemory>(dlsym(sdl2, "SDL_SetMemoryFunctions")) : nullptr;
    return region && set && set(regionMalloc, regionCalloc, regionRealloc, regionFree) == 0;
}

std::uint64_t placeInPixelRegion(const SDL_Surface *surface, std::uint64_t bytes)
{
    if (inRegion(surface->pixels))
        return static_cast<std::uint64_t>(static_cast<char *>(surface->pixels) - region);
    if (bytes > 0)
        std::memcpy(region, surface->pixels, bytes);
    return 0;
}
