// Loaded with LD_PRELOAD by the hostile tests: until SDL_Init is called, a
// call of fork, vfork, posix_spawn or posix_spawnp ends the process at once
// with status forkedStatus, so that a test sees the program start no process
// of its own before SDL does.
#include <SDL.h>

#include <dlfcn.h>
#include <spawn.h>
#include <unistd.h>

#include "no_fork_shim.h"

static bool sdlStarted = false;

static void refuse()
{
    if (!sdlStarted)
        _exit(forkedStatus);
}

template <typename Function> static Function real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

extern "C" pid_t fork()
{
    refuse();
    return real<pid_t (*)()>("fork")();
}

// A vfork child shares its parent's stack: after SDL_Init it forks instead.
extern "C" pid_t vfork()
{
    refuse();
    return real<pid_t (*)()>("fork")();
}

using Spawn = int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                      const posix_spawnattr_t *, char *const[], char *const[]);

extern "C" int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                           const posix_spawnattr_t *attributes, char *const argv[],
                           char *const envp[])
{
    refuse();
    return real<Spawn>("posix_spawn")(pid, path, actions, attributes, argv, envp);
}

extern "C" int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *actions,
                            const posix_spawnattr_t *attributes, char *const argv[],
                            char *const envp[])
{
    refuse();
    return real<Spawn>("posix_spawnp")(pid, file, actions, attributes, argv, envp);
}

extern "C" int SDL_Init(Uint32 flags)
{
    sdlStarted = true;
    return real<int (*)(Uint32)>("SDL_Init")(flags);
}
