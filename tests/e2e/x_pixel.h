// Reading colours out of an XImage, for the window tests and window_pixel.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The value of the channel that mask selects in pixel.
inline int channel(unsigned long pixel, unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return static_cast<int>((pixel >> shift) & mask);
}
