/* Samples the centre pixel of a window for a given time and prints, one line
 * each, the CLOCK_MONOTONIC time in nanoseconds at which it changed and its
 * new value. Usage: sampler WINDOW-ID SECONDS */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    Display *display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    XWindowAttributes a;
    XGetWindowAttributes(display, window, &a);
    const long long until = now() + (long long)(atof(argv[2]) * 1e9);
    unsigned long last = ~0UL;
    long samples = 0;
    while (now() < until) {
        XImage *image = XGetImage(display, window, a.width / 2, a.height / 2, 1, 1, AllPlanes,
                                  ZPixmap);
        if (!image)
            break;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        ++samples;
        if (pixel != last) {
            printf("%lld %lu\n", now(), pixel);
            last = pixel;
        }
    }
    fprintf(stderr, "%ld samples\n", samples);
    return 0;
}
