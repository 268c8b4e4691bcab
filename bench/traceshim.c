/* LD_PRELOAD shim for the benchmark: writes to the file $BENCH_TRACE_LOG one
 * line "EVENT NANOSECONDS" (CLOCK_MONOTONIC) for every SDL_Flip ("flip") and
 * for the steps of start-up: the strip's load begun and ended, SDL started,
 * the window opened. The floor loads with IMG_Load; stripview forks the
 * child that decodes and waits for it, while SDL starts. The programs carry no timing code of their own. The
 * file is opened at the first event, not in a constructor: a program
 * started with descriptor 0 closed keeps it for its own files. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

typedef struct SDL_Surface SDL_Surface;

static pid_t program;

/* Only the program's own events count, not those of a process it forks. */
__attribute__((constructor)) static void remember_program(void)
{
    program = getpid();
}

static void mark(const char *event)
{
    static FILE *trace;
    static int opened;
    if (getpid() != program)
        return;
    if (!opened) {
        const char *path = getenv("BENCH_TRACE_LOG");
        trace = path ? fopen(path, "w") : NULL;
        opened = 1;
    }
    if (!trace)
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
    mark("load-started");
    SDL_Surface *result = real(file);
    mark("strip-loaded");
    return result;
}

pid_t fork(void)
{
    REAL(fork);
    mark("load-started");
    return real();
}

pid_t waitpid(pid_t pid, int *status, int options)
{
    REAL(waitpid);
    const pid_t result = real(pid, status, options);
    /* The program looks without waiting until the child has ended. */
    if (result > 0)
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
