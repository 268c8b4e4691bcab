// The decoding child's system-call filter on Linux, as a table of what each
// call is for with each architecture's own names for it (wall_linux.cpp).
#pragma once

#include <vector>

// What a rule lets through.
enum class CallUse : unsigned char {
    image,     // on the image's descriptor only
    outputs,   // on the layout pipe and standard error only
    refused,   // answered EACCES: the call fails and the decoder goes on
    memory,    // anonymous memory that is never executable
    always,    // with any arguments
    unchecked, // memory whose arguments no rule can read (see wall_linux.cpp)
};

// One entry of the table: a purpose and the calls that serve it on one
// architecture or another (null after the last).
struct WallEntry {
    const char *purpose;
    CallUse use;
    const char *calls[4];
};

// One rule of the filter: a call by its number on this architecture.
struct WallRule {
    int call;
    CallUse use;
    const char *name;
};

// The rules the table makes on an architecture: resolve gives a call's number
// there, negative for a call it lacks (those are left out). oldMmap says that
// its mmap takes its arguments in memory (i386, s390x), where no rule can see
// whether the memory is executable: it is left out where mmap2 maps memory
// instead (i386), and allowed unchecked where nothing else can (s390x).
std::vector<WallRule> wallRules(int (*resolve)(const char *name), bool oldMmap);
