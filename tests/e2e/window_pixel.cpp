// Prints the colour that window WINDOW shows at (X, Y) as "R G B", for the
// shell tests: window_pixel WINDOW X Y
#include "x_pixel.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_pixel WINDOW X Y\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window window = std::strtoul(argv[1], nullptr, 0);
    XImage *image = XGetImage(display, window, std::atoi(argv[2]), std::atoi(argv[3]), 1, 1,
                              AllPlanes, ZPixmap);
    if (!image)
        return 1;
    const unsigned long p = XGetPixel(image, 0, 0);
    std::printf("%d %d %d\n", channel(p, image->red_mask), channel(p, image->green_mask),
                channel(p, image->blue_mask));
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
