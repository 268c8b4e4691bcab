// The program's side of the walled decode, once SDL has started: it watches
// the child's progress until the child has ended, ending it past the
// limits, then checks the layout it handed over against the shared memory
// and makes the surface over it, where no one else can write any more.
#include "decode_watch.h"

#include "decode_child.h"
#include "walled_decode.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using Clock = std::chrono::steady_clock;

#ifdef STRIPVIEW_TEST_DECODER
// The tests' stand-in (tests/hostile_child_windows.cpp), in their build of
// the Windows program alone: a crash in the program once the load is done.
void crashWhereTheTestAsks();
#endif

static bool watching = false;
static Clock::time_point started = Clock::time_point::min();
// The pixels the strip stays over, mapped by finishLoad.
static void *mapped = nullptr;
// The last strip too large: the bytes it needed (0: unknown), and what the
// shared memory held.
static StripLimit lastLimit = {0, 0};

void watchChild()
{
    watching = true;
    started = Clock::now();
}

void takeFromChild(Handover &h, const char *chunk, std::size_t got)
{
    const std::size_t left = sizeof h.layout - h.layoutBytes;
    const std::size_t taken = std::min(left, got);
    std::memcpy(reinterpret_cast<char *>(&h.layout) + h.layoutBytes, chunk, taken);
    h.layoutBytes += taken;
    h.broken = h.broken || got > left;
}

bool pixelsInside(std::uint64_t at, std::uint64_t bytes, std::uint64_t shared)
{
    return at % 16 == 0 && at <= shared && bytes <= shared - at;
}

// Reads what the pipe holds, waiting at most waitMilliseconds: the layout,
// then only its end. False when nothing came.
static bool readPipe(Handover &h, int waitMilliseconds)
{
    // What is left of the layout and one byte more, which would be too many.
    char chunk[sizeof(StripLayout) + 1];
    const long got = readFromChild(chunk, sizeof chunk - h.layoutBytes, waitMilliseconds);
    if (got == 0)
        h.closed = true;
    if (got <= 0)
        return false;
    takeFromChild(h, chunk, static_cast<std::size_t>(got));
    return true;
}

// Of the span between two looks at the child, which come every 50 ms, the
// time the limits count: all of it, unless it is longer than a second (the
// program did not run meanwhile) and the child was stopped in it too.
static Clock::duration countedSpan(Clock::duration span, bool childStopped)
{
    return span > std::chrono::seconds(1) && childStopped ? Clock::duration{0} : span;
}

// Takes what the child hands over until it has ended, in every state of the
// handover (a child that closes its pipe and runs on included); false when
// it does not end within the limits, and then it is ended, with limit
// saying which. The limits count the time since the start less the spans in
// which the program did not run while the child was stopped too: the whole
// job was stopped (Ctrl+Z). A span in which the program alone did not run
// counts, and so does one in which the child alone was stopped, which a
// decoder could do to itself.
static bool receive(Handover &h, bool &endedWell, LoadEnd &limit)
{
    std::uint64_t furthest = 0;
    Clock::duration counted{0};
    Clock::duration lastProgress{0};
    Clock::time_point looked = started;
    bool stopped = false;
    while (!childEnded(endedWell, stopped)) {
        const Clock::time_point now = Clock::now();
        counted += countedSpan(now - looked, stopped);
        looked = now;
        if (const std::uint64_t at = childProgress(); at > furthest) {
            furthest = at;
            lastProgress = counted;
        }
        const bool bound = counted >= std::chrono::seconds(decodeBoundSeconds);
        if (bound || counted - lastProgress >= std::chrono::seconds(decodeSeconds)) {
            limit = bound ? LoadEnd::tooLong : LoadEnd::tooSlow;
            endChild();
            return false;
        }
        if (h.broken)
            endChild();
        // The pipe wakes the program as the layout comes and as the child
        // ends; without it, the limits are looked at every 50 ms.
        (void)readPipe(h, h.closed ? 5 : 50);
    }
    // What the child wrote before it ended.
    while (!h.closed && !h.broken && readPipe(h, 0)) {
    }
    return true;
}

// The strip over the pixels the child left in the shared memory, mapped
// rather than copied, once they hold together there; null otherwise.
static SDL_Surface *mappedStrip(const StripLayout &layout)
{
    const std::uint64_t bytes = layoutPixelBytes(layout);
    if (!layoutHolds(layout, bytes, maxStripBytes) ||
        !pixelsInside(layout.pixelsAt, bytes, sharedBytes()))
        return nullptr;
    if (bytes == 0)
        return surfaceFor(layout, nullptr);
    void *pixels = mapShared(layout.pixelsAt, bytes);
    if (!pixels)
        return nullptr;
    SDL_Surface *strip = surfaceFor(layout, pixels);
    if (!strip) {
        unmapShared(pixels);
        return nullptr;
    }
    mapped = pixels;
    return strip;
}

SDL_Surface *finishLoad(LoadEnd &end)
{
    end = LoadEnd::refused;
    if (!watching)
        return nullptr;
    watching = false;
    Handover h;
    bool endedWell = false;
    LoadEnd limit = LoadEnd::tooSlow;
    const bool inTime = receive(h, endedWell, limit);
    SDL_Surface *strip = nullptr;
    // The child must have ended well, and every byte must be accounted for.
    const bool whole = inTime && endedWell && !h.broken && h.layoutBytes == sizeof h.layout;
    if (whole && h.layout.magic != tooLargeMagic)
        strip = mappedStrip(h.layout);
    // Too large only where the shared memory is smaller than the largest strip.
    const bool tooLarge = whole && h.layout.magic == tooLargeMagic && stripRoom() < maxStripBytes;
    lastLimit = {tooLarge ? h.layout.pixelsAt : 0, stripRoom()};
    end = !inTime    ? limit
          : strip    ? LoadEnd::loaded
          : tooLarge ? LoadEnd::tooLarge
                     : LoadEnd::refused;
    closeChild();
#ifdef STRIPVIEW_TEST_DECODER
    crashWhereTheTestAsks();
#endif
    return strip;
}

StripLimit stripLimit()
{
    return lastLimit;
}

void releaseStrip(SDL_Surface *strip)
{
    if (strip && mapped && strip->pixels == mapped) {
        strip->flags |= SDL_PREALLOC;
        SDL_FreeSurface(strip);
        unmapShared(mapped);
        mapped = nullptr;
        return;
    }
    SDL_FreeSurface(strip);
}
