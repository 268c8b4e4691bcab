/* Waits for the first frame of a strip on the X display: a viewable window
 * whose class names CLASS that shows one of the strip's frames over black,
 * read from the screen as the user sees it. Prints the CLOCK_MONOTONIC time
 * in nanoseconds at which it did; exits 1 when none did within TIMEOUT
 * seconds. It reads the screen from outside, so it times any program, one
 * under Wine as well as one that runs natively.
 * Usage: first_paint STRIP FRAMES CLASS TIMEOUT */
#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long long now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int isWindowOf(Display *display, Window window, const char *name)
{
    XWindowAttributes attributes;
    XClassHint hint = {0};
    int match;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        !XGetClassHint(display, window, &hint))
        return 0;
    match = (hint.res_name && strstr(hint.res_name, name)) ||
            (hint.res_class && strstr(hint.res_class, name));
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

static Window findUnder(Display *display, Window top, const char *name)
{
    Window root, parent, *children = NULL, found = 0;
    unsigned count = 0, i;
    if (!XQueryTree(display, top, &root, &parent, &children, &count))
        return 0;
    for (i = 0; i < count && !found; ++i)
        found = isWindowOf(display, children[i], name) ? children[i]
                                                        : findUnder(display, children[i], name);
    XFree(children);
    return found;
}

/* Frame f of the strip over black, 0xRRGGBB, as the program draws it. */
static unsigned long expected(SDL_Surface *strip, int size, int f, int x, int y)
{
    const Uint32 pixel = ((Uint32 *)strip->pixels)[y * (strip->pitch / 4) + f * size + x];
    Uint8 r, g, b, a;
    SDL_GetRGBA(pixel, strip->format, &r, &g, &b, &a);
    return ((unsigned long)(r * a / 255) << 16) | ((unsigned long)(g * a / 255) << 8) |
           (unsigned long)(b * a / 255);
}

static int near(unsigned long shown, unsigned long want)
{
    int shift;
    for (shift = 0; shift < 24; shift += 8) {
        const int d = (int)((shown >> shift) & 0xff) - (int)((want >> shift) & 0xff);
        if (d < -2 || d > 2)
            return 0;
    }
    return 1;
}

/* Whether the screen at (left, top) shows one of the strip's frames. */
static int showsAFrame(Display *display, SDL_Surface *strip, int frames, int left, int top)
{
    const int size = strip->w / frames;
    XImage *image = XGetImage(display, DefaultRootWindow(display), left, top, (unsigned)size,
                              (unsigned)strip->h, AllPlanes, ZPixmap);
    int f, x, y, same = 0;
    if (!image)
        return 0;
    for (f = 0; f < frames && !same; ++f) {
        same = 1;
        for (y = 0; y < strip->h && same; ++y)
            for (x = 0; x < size && same; ++x)
                same = near(XGetPixel(image, x, y), expected(strip, size, f, x, y));
    }
    XDestroyImage(image);
    return same;
}

int main(int argc, char **argv)
{
    Display *display;
    SDL_Surface *loaded, *strip;
    SDL_PixelFormat rgba = {0};
    int frames;
    long long until;
    if (argc < 5)
        return 2;
    frames = atoi(argv[2]);
    loaded = IMG_Load(argv[1]);
    display = XOpenDisplay(NULL);
    if (!loaded || frames < 1 || !display)
        return 2;
    rgba.BitsPerPixel = 32;
    rgba.BytesPerPixel = 4;
    rgba.Rmask = 0xff0000;
    rgba.Gmask = 0xff00;
    rgba.Bmask = 0xff;
    rgba.Amask = 0xff000000;
    rgba.Rshift = 16;
    rgba.Gshift = 8;
    rgba.Ashift = 24;
    strip = SDL_ConvertSurface(loaded, &rgba, SDL_SWSURFACE);
    if (!strip)
        return 2;
    until = now() + (long long)(atof(argv[4]) * 1e9);
    while (now() < until) {
        const Window window = findUnder(display, DefaultRootWindow(display), argv[3]);
        Window child;
        int left = 0, top = 0;
        if (window &&
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top,
                                  &child) &&
            showsAFrame(display, strip, frames, left, top)) {
            printf("%lld\n", now());
            return 0;
        }
    }
    return 1;
}
