// The desktop's scale for X11 programs, from its XSETTINGS manager. Xlib
// is loaded only here and only for this, as SDL loads it: the program does
// not link it, so it starts where no X11 is installed, and builds without
// Xlib's headers. The few entry points used are declared below as Xlib's
// stable interface defines them (XIDs and atoms are unsigned longs).
#include "desktop_scale.h"
#include "library_defaults.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

using XDisplay = void;
using XId = unsigned long;
using ErrorHandler = int (*)(XDisplay *, void *);

struct Xlib {
    XDisplay *(*openDisplay)(const char *);
    int (*closeDisplay)(XDisplay *);
    int (*defaultScreen)(XDisplay *);
    XId (*internAtom)(XDisplay *, const char *, int);
    XId (*getSelectionOwner)(XDisplay *, XId);
    int (*getWindowProperty)(XDisplay *, XId, XId, long, long, int, XId, XId *, int *,
                             unsigned long *, unsigned long *, unsigned char **);
    int (*free)(void *);
    ErrorHandler (*setErrorHandler)(ErrorHandler);
};

// An error from the manager's window (gone between two requests) is no
// reason to end: Xlib's own handler would exit.
int ignoreError(XDisplay * /*display*/, void * /*error*/)
{
    return 0;
}

template <typename Function> bool find(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

} // namespace

int x11DesktopScale()
{
    if (!isSet("DISPLAY"))
        return 0;
    void *library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return 0;
    Xlib x{};
    int scale = 0;
    if (find(library, "XOpenDisplay", x.openDisplay) &&
        find(library, "XCloseDisplay", x.closeDisplay) &&
        find(library, "XDefaultScreen", x.defaultScreen) &&
        find(library, "XInternAtom", x.internAtom) &&
        find(library, "XGetSelectionOwner", x.getSelectionOwner) &&
        find(library, "XGetWindowProperty", x.getWindowProperty) &&
        find(library, "XFree", x.free) && find(library, "XSetErrorHandler", x.setErrorHandler)) {
        if (XDisplay *display = x.openDisplay(nullptr)) {
            const ErrorHandler before = x.setErrorHandler(ignoreError);
            char selection[32];
            (void)std::snprintf(selection, sizeof selection, "_XSETTINGS_S%d",
                                x.defaultScreen(display));
            const XId owner = x.getSelectionOwner(display, x.internAtom(display, selection, 0));
            const XId property = x.internAtom(display, "_XSETTINGS_SETTINGS", 0);
            XId type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long left = 0;
            unsigned char *data = nullptr;
            // 64 KiB, in 32-bit units: more than any desktop's settings.
            if (owner != 0 &&
                x.getWindowProperty(display, owner, property, 0, 16384, 0, property, &type, &format,
                                    &items, &left, &data) == 0 &&
                data && type == property && format == 8)
                scale = settingsScale(data, items);
            if (data)
                x.free(data);
            x.closeDisplay(display);
            x.setErrorHandler(before);
        }
    }
    // Xlib stays loaded: SDL loads it again anyway, and a library that
    // registered handlers is not safe to unload.
    return scale;
}
