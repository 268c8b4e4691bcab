/* LD_PRELOAD shim for the benchmark: writes to the file $BENCH_TRACE_LOG one
 * line "EVENT NANOSECONDS" (CLOCK_MONOTONIC) for every SDL_Flip ("flip") and
 * for the steps of start-up: the trial's fork called and returned, SDL
 * started, the trial reaped (the first child forked), the strip loaded by
 * the program itself, the window opened. The programs carry no timing code
 * of their own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

typedef struct SDL_Surface SDL_Surface;

static FILE *trace;
static pid_t program;
static pid_t trial = -1;

__attribute__((constructor)) static void open_trace(void)
{
    const char *path = getenv("BENCH_TRACE_LOG");
    trace = path ? fopen(path, "w") : NULL;
    program = getpid();
}

static void mark(const char *event)
{
    if (!trace || getpid() != program)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    fprintf(trace, "%s %lld\n", event, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    fflush(trace);
}

/* The next definition of the function being defined: libc's or SDL's. */
#define REAL(name)                                                                                 \
    static __typeof__(&name) real;                                                                 \
    if (!real)                                                                                     \
    real = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

pid_t fork(void)
{
    REAL(fork);
    mark("config-read");
    const pid_t child = real();
    if (child > 0 && trial < 0)
        trial = child;
    mark("child-started");
    return child;
}

pid_t waitpid(pid_t pid, int *status, int options)
{
    REAL(waitpid);
    const pid_t result = real(pid, status, options);
    if (pid == trial)
        mark("child-done");
    return result;
}

int SDL_Init(unsigned flags)
{
    REAL(SDL_Init);
    const int result = real(flags);
    mark("sdl-started");
    return result;
}

SDL_Surface *IMG_Load(const char *file)
{
    REAL(IMG_Load);
    SDL_Surface *result = real(file);
    mark("strip-loaded");
    return result;
}

SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, unsigned flags)
{
    REAL(SDL_SetVideoMode);
    SDL_Surface *result = real(width, height, bpp, flags);
    mark("window");
    return result;
}

int SDL_Flip(SDL_Surface *screen)
{
    REAL(SDL_Flip);
    const int result = real(screen);
    mark("flip");
    return result;
}
