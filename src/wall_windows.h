// What the decoding child gives up on Windows, as far as the system lets it.
// The program sets up the job and the token before the child runs; the
// child drops the rest itself before it decodes. Measured under Wine 8 (see
// docs/desktops.md): the handle list of decode_child_windows.cpp holds
// there, and a crash or a kill ends the child alone; the job's one-process
// and memory limits, the token's restrictions, the low integrity level and
// the mitigation policies are accepted and not enforced. A real Windows
// enforces them all; this build has not been tried on one.
#pragma once

#include <windows.h>

#include <cstdint>

// A job for the decoding child: every process in it killed when the
// program closes it or ends, one process at most (the child starts none),
// at most memoryBytes committed by it, no crash dialog, and no reach into
// the desktop, the clipboard, global atoms, other programs' windows or the
// system's settings. Null when a part of it cannot be set.
HANDLE decoderJob(std::uint64_t memoryBytes);

// The program's own token, restricted for the child: no privileges but
// the one every process has, every group but Everyone, Users,
// Authenticated Users and the logon session deny-only, at low integrity, so
// that it can open nothing of the user's for writing. Null when it cannot
// be made.
HANDLE decoderToken();

// In the child, before the decode: no error or crash dialogs, and, where
// the system has those policies, no code made at run time and no images
// loaded from a remote or a low-integrity folder. False when one the system
// has could not be set: the child must not decode then.
bool raiseChildWall();
