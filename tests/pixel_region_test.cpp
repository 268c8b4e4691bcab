// How large a region the program takes for the strip's pixels, in address
// spaces of the shapes measured on 64-bit and 32-bit systems.
#include "pixel_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t step = 64 * MiB;

// The free ranges of the address space under test, in MiB.
std::vector<std::uint64_t> freeRanges;

// Whether the sizes fit in the free ranges at once, each in the largest
// range left, as the kernel places a mapping without a hint in the highest
// free range that holds it.
bool fits(const std::uint64_t *sizes, int count)
{
    std::vector<std::uint64_t> left = freeRanges;
    for (int i = 0; i < count; ++i) {
        auto largest = std::max_element(left.begin(), left.end());
        if (largest == left.end() || *largest * MiB < sizes[i])
            return false;
        *largest -= (sizes[i] + MiB - 1) / MiB;
    }
    return true;
}

TEST(PixelRegion, LargestThatLeavesSdlRoom)
{
    const std::uint64_t full = fullPixelRegionBytes();
    const struct {
        const char *name;
        std::vector<std::uint64_t> ranges; // MiB
        bool surfaceOutside;
        bool whole; // the full region
    } cases[] = {
        {"64-bit", {std::uint64_t{1} << 27}, false, true},
        {"64-bit, classic SDL 1.2", {std::uint64_t{1} << 27}, true, true},
        // As measured on Debian 12 i386 before SDL starts.
        {"4 GiB", {2542, 1529}, false, true},
        {"4 GiB, classic SDL 1.2", {2542, 1529}, true, false},
        {"3 GiB", {1866, 1177}, false, false},
        {"3 GiB, classic SDL 1.2", {1866, 1177}, true, false},
        {"no room for SDL beside the region", {2100}, false, false},
    };
    for (const auto &c : cases) {
        freeRanges = c.ranges;
        const std::uint64_t got = largestRegion(full, step, sdlRoomBytes, c.surfaceOutside, fits);
        const std::uint64_t withSurface[] = {got, sdlRoomBytes, got};
        const std::uint64_t larger[] = {got + step, sdlRoomBytes, got + step};
        EXPECT_EQ(got == full, c.whole) << c.name << ": " << got / MiB << " MiB";
        ASSERT_GT(got, 0U) << c.name;
        EXPECT_EQ((full - got) % step, 0U) << c.name;
        EXPECT_TRUE(fits(withSurface, c.surfaceOutside ? 3 : 2)) << c.name << ": too large";
        if (got < full) {
            EXPECT_FALSE(fits(larger, c.surfaceOutside ? 3 : 2))
                << c.name << ": a step larger fits";
        }
    }
    freeRanges.assign(1, 512);
    EXPECT_EQ(largestRegion(full, step, sdlRoomBytes, false, fits), 0U) << "no room at all";
}

} // namespace
