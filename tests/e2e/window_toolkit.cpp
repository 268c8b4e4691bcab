/*
 * Runs a viewer program on a virtual X server, feeds it keys and messages, and judges it by the
 * pixels on the screen and the flips it reports. The fixture starts Xvfb and opens a connection;
 * the helpers then work through the global display and displayName, which a PrivateDisplay swaps
 * for its lifetime. A test launches a viewer, which fixes the window and its place on the screen,
 * and then grabs pixels there or reads flips. Comparisons return "" for a match and a description
 * otherwise, so a wait can retry them and still report the last mismatch.
 */
#include "window_toolkit.h"

#include "x_pixel.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

Display *display = nullptr;
std::string displayName;
std::string workDir;
Child XServer::server;

// Xlib's default handler ends the process; a request on a window that has
// just gone away is no reason to.
static int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// Reads the display number that Xvfb writes on its standard output once it
// listens (-displayfd 1); "" when it ends or says nothing in time.
static std::string readDisplayNumber(const Child &server)
{
    std::string text;
    const Clock::time_point until = Clock::now() + 10s * testSlowdown();
    while (text.find('\n') == std::string::npos && Clock::now() < until) {
        // Waiting in slices of 100 ms lets the loop look at the deadline again even when the
        // server stays silent.
        pollfd ready = {server.out, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[64];
        const ssize_t n = read(server.out, buffer, sizeof buffer);
        // End of file means that the server closed its output, so no number can follow.
        if (n <= 0)
            return "";
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // Output of "99\n" becomes ":99"; the newline proves that the number is complete, as a read
    // may deliver only part of it.
    return text.find('\n') == std::string::npos ? "" : ":" + text.substr(0, text.find('\n'));
}

void XServer::SetUp()
{
    workDir = makeTempDir();
    startServer();
}

// Starts an Xvfb of 640 x 480 on a display number it chooses itself; that
// display's name, or "" when it did not start.
static std::string startXvfb(Child &server)
{
    // With -noreset the server keeps its state when its last client disconnects. Key repeat starts
    // after 100 ms and then comes every 30 ms, so a key held down by sendKey repeats quickly.
    server = startChild(XVFB_BINARY,
                        {"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-ardelay",
                         "100", "-arinterval", "30", "-screen", "0", "640x480x24"},
                        "/", {}, {});
    return readDisplayNumber(server);
}

// Ends an Xvfb started by startXvfb, if it still runs.
static void stopXvfb(Child &server)
{
    // The pid must be positive, since kill takes 0 and negative numbers as process groups.
    if (server.pid > 0 && stillRunning(server)) {
        kill(server.pid, SIGTERM);
        finishChild(server, 5s);
    }
}

void XServer::startServer()
{
    displayName = startXvfb(server);
    // A failed assertion leaves this function at once, so the Xlib calls below never get a null
    // display.
    ASSERT_NE(displayName, "") << "Xvfb did not start";
    display = XOpenDisplay(displayName.c_str());
    ASSERT_NE(display, nullptr) << "cannot connect to Xvfb on " << displayName;
    // The handler holds for the whole process, so it also covers connections that a PrivateDisplay
    // opens later.
    XSetErrorHandler(ignoreXError);
    // Selecting this on the root reports the mapping of its direct children, which
    // drainMapNotifications looks for.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
}

void XServer::TearDown()
{
    // The connection is null if the server never started. It is closed before the server ends,
    // because Xlib exits the process when it finds its connection broken.
    if (display)
        XCloseDisplay(display);
    stopServer();
    removeTempDir(workDir);
}

void XServer::stopServer()
{
    stopXvfb(server);
}

Atom atom(const char *name)
{
    return XInternAtom(display, name, False);
}

bool isWindowOf(Window window, const char *name)
{
    // A window that vanished since it was listed makes this call return 0, thanks to ignoreXError,
    // and so counts as no match.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    // A part of the name is enough: "view" would match a class of "stripview".
    const bool match = (hint.res_name && std::strstr(hint.res_name, name)) ||
                       (hint.res_class && std::strstr(hint.res_class, name));
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

// The first viewable window under top, depth first, whose class hint names name, or 0.
static Window findWindowUnder(Window top, const char *name)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    // A window that is gone yields no children and the search goes on with its siblings. Each
    // child is tested before its own descendants, and the first match ends the loops at every
    // level.
    if (XQueryTree(display, top, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found =
                isWindowOf(children[i], name) ? children[i] : findWindowUnder(children[i], name);
        XFree(children);
    }
    return found;
}

Window findWindowOf(const char *name)
{
    return findWindowUnder(DefaultRootWindow(display), name);
}

// Makes the X server of that name the toolkit's, if it can be reached.
static void connectTo(PrivateDisplay &own, const std::string &name)
{
    // On failure the shared connection is put back, since XOpenDisplay has already overwritten
    // display with null; displayName is still untouched then.
    if (name.empty() || !(display = XOpenDisplay(name.c_str()))) {
        display = own.sharedDisplay;
        return;
    }
    own.name = displayName = name;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
}

// The shared connection and name are saved in the initialisers, before connectTo replaces the
// globals.
PrivateDisplay::PrivateDisplay() : sharedDisplay(display), sharedName(displayName)
{
    connectTo(*this, startXvfb(server));
}

PrivateDisplay::PrivateDisplay(const std::string &running)
    : sharedDisplay(display), sharedName(displayName)
{
    connectTo(*this, running);
}

PrivateDisplay::~PrivateDisplay()
{
    // Equal pointers mean that connectTo failed and the shared connection is still in use, so it
    // must stay open. Private displays that overlap must end in reverse order, as each restores
    // what it found.
    if (display != sharedDisplay)
        XCloseDisplay(display);
    display = sharedDisplay;
    displayName = sharedName;
    stopXvfb(server);
}

bool drainMapNotifications()
{
    // The round trip makes the server handle all earlier requests, so the events they caused are
    // queued before the loop starts. Events of other types are discarded too, and the next call
    // reports only newer mappings.
    XSync(display, False);
    bool mapped = false;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        mapped = mapped || event.type == MapNotify;
    }
    return mapped;
}

std::string writeConfig(const std::string &content)
{
    // The counter runs on across calls, giving case1.cfg, case2.cfg and so on, so a second
    // configuration never overwrites the first.
    static int serial = 0;
    const std::string path = workDir + "/case" + std::to_string(++serial) + ".cfg";
    writeFile(path, content);
    return path;
}

Child startViewer(const std::vector<std::string> &argv, std::vector<std::string> env,
                  const std::vector<int> &closed)
{
    // The name is read at the time of the call, so a viewer started while a PrivateDisplay is
    // connected opens on that server.
    env.insert(env.begin(), {"DISPLAY=" + displayName, "SDL_VIDEODRIVER=x11"});
    return startChild(STRIPVIEW_BINARY, argv, FIXTURES_DIR "/e2e", env, {}, {true, closed});
}

Geometry geometryOf(Window window)
{
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    Geometry at;
    Window ignored;
    // The attributes give a position relative to the parent window; translating the window's own
    // corner to the root gives the screen position that grab needs.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &at.x, &at.y,
                          &ignored);
    at.width = attributes.width;
    at.height = attributes.height;
    return at;
}

void launchStarted(Viewer &viewer, bool giveFocus)
{
    // SDL may replace its first window while it sets up, and a key pressed
    // then can be lost: the window is looked for once the loop is running,
    // which is when the program has flipped.
    ASSERT_TRUE(waitFor(
        [&] {
            viewer.window = findWindowOf("stripview");
            readFlips(viewer.child);
            // A viewer that ended also stops the wait, so its error output is reported at once
            // instead of after the timeout.
            return (viewer.window && !viewer.child.flips.empty()) || !stillRunning(viewer.child);
        },
        pictureTimeout))
        << "no window appeared, or it never flipped";
    ASSERT_NE(viewer.window, 0u) << "stripview ended: " << finishChild(viewer.child, 1s).err;
    viewer.at = geometryOf(viewer.window);
    // With no window manager, the window gets the keyboard only when given it.
    if (giveFocus)
        XSetInputFocus(display, viewer.window, RevertToPointerRoot, CurrentTime);
    // Waits until the server has handled the focus change, so that keys faked afterwards reach
    // this window.
    XSync(display, False);
}

void launch(Viewer &viewer, const std::string &config)
{
    viewer.child = startViewer({STRIPVIEW_BINARY, writeConfig(config)});
    launchStarted(viewer);
}

// The width x height pixels of drawable from (x, y).
static Grab readPixels(Drawable drawable, int x, int y, int width, int height)
{
    Grab result;
    XImage *image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // An empty grab stands for a failed read; compare and frameShown test for it before they touch
    // a pixel.
    if (!image)
        return result;
    result.width = width;
    result.height = height;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long p = XGetPixel(image, column, row);
            // Pixels are stored row by row, and get full alpha because only the three colour masks
            // are read from the image.
            result.pixels.push_back({channel(p, image->red_mask), channel(p, image->green_mask),
                                     channel(p, image->blue_mask), 255});
        }
    }
    XDestroyImage(image);
    return result;
}

Grab grab(const Geometry &at)
{
    return readPixels(DefaultRootWindow(display), at.x, at.y, at.width, at.height);
}

Grab grabWindow(Window window)
{
    // The size is asked for anew on each call, unlike grab, which relies on a geometry the caller
    // recorded.
    const Geometry at = geometryOf(window);
    return readPixels(window, 0, 0, at.width, at.height);
}

std::string compare(const Grab &shot, const Picture &expected)
{
    if (shot.pixels.empty())
        return "the window could not be read";
    return compareImage(
        shot.width, shot.height, [&](int x, int y) { return shot.at(x, y); }, expected);
}

// Retries the check until it returns "" or time runs out, and hands back the last answer, so a
// failing test can say what was still wrong.
std::string waitUntilRight(const std::function<std::string()> &problem)
{
    std::string last;
    waitFor(
        [&] {
            last = problem();
            return last.empty();
        },
        pictureTimeout);
    return last;
}

std::string waitForPicture(const Viewer &viewer, const Picture &expected)
{
    return waitUntilRight([&] { return compare(grab(viewer.at), expected); });
}

void sendClientMessage(Window to, Window about, const char *type, long first, long second,
                       long mask)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    // The window named in the event may differ from its receiver, as when a message about a window
    // goes to the root. Data slots two to four stay zero from the initialiser.
    event.xclient.window = about;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    XSendEvent(display, to, False, mask, &event);
    XFlush(display);
}

void sendKey(KeySym symbol, bool down)
{
    // The symbol is turned into a key through the current layout, and no modifier is pressed with
    // it. The event goes to whichever window has the focus.
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
    XFlush(display);
}

void pressKeycode(KeyCode code)
{
    // Takes the physical key directly, so the layout decides which symbol the viewer sees.
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

bool setLayout(const std::string &layout)
{
    Child setter =
        startChild(SETXKBMAP_BINARY, {"setxkbmap", "-display", displayName, layout}, "/", {}, {});
    return finishChild(setter, deadline).exitStatus == 0;
}

void pressKey(KeySym symbol)
{
    sendKey(symbol, true);
    sendKey(symbol, false);
}

Outcome escape(Viewer &viewer)
{
    pressKey(XK_Escape);
    return finishChild(viewer.child, deadline);
}

int frameShown(const Grab &shot)
{
    if (shot.pixels.empty())
        return -1;
    // One pixel in the middle identifies the frame; -1 means an unreadable grab or a colour that
    // belongs to no frame.
    const Rgba centre = shot.at(shot.width / 2, shot.height / 2);
    for (int i = 0; i < frameCount; ++i)
        if (nearColour(centre, frameColours[i]))
            return i;
    return -1;
}

bool showsUnusedColumns(const Grab &shot)
{
    for (const Rgba &p : shot.pixels)
        if (nearColour(p, unusedColour))
            return true;
    return false;
}

int waitForFrame(const Viewer &viewer, int frame)
{
    // The last frame seen is returned even on a timeout, so the caller can compare it with the one
    // it wanted.
    int shown = -1;
    waitFor(
        [&] {
            shown = frameShown(grab(viewer.at));
            return shown == frame;
        },
        pictureTimeout);
    return shown;
}

int frameFlipped(const Flip &flip)
{
    for (int i = 0; i < frameCount; ++i)
        if (nearColour({flip.r, flip.g, flip.b, 255}, frameColours[i]))
            return i;
    return -1;
}

std::vector<Flip> flipsDuring(Viewer &viewer, std::chrono::milliseconds span)
{
    // Takes in the flips already reported, so that they fall before the measured span. An index
    // marks the place because the vector may move its storage as it grows.
    readFlips(viewer.child);
    const std::size_t before = viewer.child.flips.size();
    std::this_thread::sleep_for(span);
    readFlips(viewer.child);
    return {viewer.child.flips.begin() + static_cast<std::ptrdiff_t>(before),
            viewer.child.flips.end()};
}

std::vector<int> framesOf(const std::vector<Flip> &flips)
{
    std::vector<int> frames;
    for (const Flip &flip : flips)
        frames.push_back(frameFlipped(flip));
    return frames;
}

std::vector<int> framesFlipped(Viewer &viewer, std::chrono::milliseconds span)
{
    return framesOf(flipsDuring(viewer, span));
}

std::vector<int> steps(const std::vector<int> &frames)
{
    std::vector<int> result;
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i] != frames[i - 1])
            result.push_back((frames[i] - frames[i - 1] + frameCount) % frameCount);
    return result;
}

bool waitUntilPlaying(Viewer &viewer)
{
    return waitFor(
        [&] {
            const std::vector<Flip> flips = flipsDuring(viewer, 200ms);
            int changes = 0;
            for (std::size_t i = 1; i < flips.size(); ++i)
                changes += flips[i].r != flips[i - 1].r || flips[i].g != flips[i - 1].g ||
                           flips[i].b != flips[i - 1].b;
            // Each try watches for 200 ms and needs three colour changes, so a single change of
            // frame does not count as playing.
            return changes >= 3;
        },
        pictureTimeout);
}

Picture blendFrame(int frame, Shown shown)
{
    // Captures by value, since the picture is called after this function has returned. Columns 0
    // to 3 are opaque, 4 to 7 are blue at about half alpha (128 of 255), and from 8 on only the
    // background shows.
    return [=](int x, int y) {
        Rgba source = {0, 0, 0, 0};
        if (x < 4)
            source = frame == 0 ? Rgba{200, 0, 0, 255} : Rgba{0, 200, 0, 255};
        else if (x < 8)
            source = {0, 0, 200, 128};
        return blendOver(source, backgroundAt(shown, x, y));
    };
}

Picture enlarged(const Picture &picture, int blocks)
{
    // Integer division repeats each pixel: with blocks of 2, columns 0 and 1 read source column 0,
    // and columns 2 and 3 read column 1.
    return [picture, blocks](int x, int y) { return picture(x / blocks, y / blocks); };
}

int pausedBlendFrame(const Viewer &viewer, const std::function<Picture(int frame)> &frameOver)
{
    return pausedBlendFrame([&] { return grab(viewer.at); }, frameOver);
}

int pausedBlendFrame(const std::function<Grab()> &shoot,
                     const std::function<Picture(int frame)> &frameOver)
{
    const auto shownFrame = [&](const Grab &shot) {
        for (int f : {0, 1})
            if (compare(shot, frameOver(f)).empty())
                return f;
        return -1;
    };
    // Playing, the window changes frame every pass; paused, it shows one
    // frame on every reading, taken as fast as they come, for ten passes.
    int frame = -1;
    const bool settled = waitFor(
        [&] {
            frame = shownFrame(shoot());
            const Clock::time_point until = Clock::now() + 330ms;
            // Any reading that differs, even one that matches neither frame, fails this try, and
            // the wait starts over with a new frame and a new 330 ms.
            while (frame >= 0 && Clock::now() < until)
                if (shownFrame(shoot()) != frame)
                    return false;
            return frame >= 0;
        },
        pictureTimeout);
    // After a timeout, frame may still hold a match from an unsettled try, so it counts only if
    // the wait succeeded.
    return settled ? frame : -1;
}

static std::string strayColour(const Grab &shot, const std::vector<Rgba> &allowed)
{
    // Reports the first pixel, row by row, that is near none of the allowed colours.
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const Rgba p = shot.at(x, y);
            if (std::none_of(allowed.begin(), allowed.end(),
                             [&](const Rgba &c) { return nearColour(p, c); }))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
        }
    }
    return "";
}

std::string notWholePixels(const Grab &shot, int frame)
{
    // Allows black and the colours of the frame's first 20 columns. Smoothing would mix
    // neighbouring columns into shades outside this list, which strayColour then reports.
    std::vector<Rgba> own = {{0, 0, 0, 255}};
    for (int x = 0; x < 20; ++x)
        own.push_back(blendFrame(frame, Shown::black)(x, 0));
    const std::string stray = strayColour(shot, own);
    if (!stray.empty())
        return stray;
    // The frame's opaque columns are 4 x 12 pixels.
    const Rgba opaque = own[1];
    const long opaquePixels = std::count_if(shot.pixels.begin(), shot.pixels.end(),
                                            [&](const Rgba &p) { return nearColour(p, opaque); });
    // Classic SDL must show exactly 48 such pixels, otherwise there must be more: doubled in both
    // directions, the columns would cover 8 x 24 = 192. An unreadable grab has no stray pixel but
    // fails here with a count of 0.
    if (classicSdl() ? opaquePixels == 4 * 12 : opaquePixels > 4 * 12)
        return "";
    return std::to_string(opaquePixels) + " pixels of the frame's opaque colour, " +
           (classicSdl() ? "not 48 as at 1:1" : "no more than at 1:1");
}
