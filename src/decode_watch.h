// The handover's protocol, the same on every system: what the program waits
// for from the decoding child, what it counts as progress, when it gives up,
// and what it checks before it trusts the layout it was handed. The child's
// process, memory and pipe are the system's (decode_child.h).
#pragma once

#include "handover.h"

#include <cstddef>
#include <cstdint>

// What has come from the child so far.
struct Handover {
    StripLayout layout = {};
    std::size_t layoutBytes = 0;
    bool closed = false; // the child closed its pipe
    bool broken = false; // more than a layout came
};

// Adds got bytes that came from the child to h: the layout's, then any
// further byte breaks the handover.
void takeFromChild(Handover &h, const char *chunk, std::size_t got);

// Whether pixel bytes at offset at lie inside shared memory of shared bytes,
// aligned as SDL aligns a surface's pixels: the one place any child may
// say its pixels are.
bool pixelsInside(std::uint64_t at, std::uint64_t bytes, std::uint64_t shared);

// Called by the system's startLoad once the child runs: the limits count
// from here.
void watchChild();
