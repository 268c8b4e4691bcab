/* LD_PRELOAD shim for the benchmark: logs the CLOCK_MONOTONIC time of every
 * SDL_Flip, in nanoseconds, one line each, to the file $BENCH_FLIP_LOG. The
 * viewer itself carries no timing code. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct SDL_Surface SDL_Surface;

int SDL_Flip(SDL_Surface *screen)
{
    static int (*real)(SDL_Surface *);
    static FILE *log;
    if (!real) {
        real = (int (*)(SDL_Surface *))dlsym(RTLD_NEXT, "SDL_Flip");
        const char *path = getenv("BENCH_FLIP_LOG");
        log = path ? fopen(path, "w") : NULL;
    }
    const int result = real(screen);
    if (log) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        fprintf(log, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
        fflush(log);
    }
    return result;
}
