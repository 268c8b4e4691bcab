// What the window tests work with: a private Xvfb, the viewer's window found
// and read back, keys pressed through XTest, and the frames of the fixtures.
#pragma once

#include "child_process.h"
#include "test_surfaces.h"

// Before Xlib, whose macros (None, Bool, Status) would break it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

constexpr std::chrono::seconds deadline{10};

// For a program on a Wayland compositor of the tests': this machine has no
// GPU, and where the program's SDL presents through OpenGL (SDL 3's Wayland
// driver does, for every window), Mesa, finding no device behind the
// headless compositor, writes five lines on standard error before it falls
// back to its software rasteriser. Asked for that at once, it writes none.
constexpr const char *softwareOpenGl = "LIBGL_ALWAYS_SOFTWARE=1";
constexpr std::chrono::milliseconds pictureTimeout{5000};

// The test's X server, its name, and the folder for the test's files.
extern Display *display;
extern std::string displayName;
extern std::string workDir;

// Starts an Xvfb on a display number it chooses itself, so that test
// programs running side by side never share one, and connects to it. A held
// key repeats after 100 ms, well inside the tests' samples.
class XServer : public testing::Environment {
public:
    void SetUp() override;
    // Starts the server and connects to it.
    static void startServer();
    void TearDown() override;
    // Ends the X server, as a lost connection to a display would.
    static void stopServer();

private:
    static Child server;
};

// The X atom of that name.
Atom atom(const char *name);

// True when the window is viewable and its class hint names name.
bool isWindowOf(Window window, const char *name);

// The viewable window whose class hint names name, or 0: a top-level one,
// or one a window manager has reparented into its frame.
Window findWindowOf(const char *name);

// An X server of the test's own for as long as it lives: the toolkit's
// display and displayName are that server's meanwhile, then the shared
// one's again. For what would change the shared server for the tests after
// (a window manager, a session bus autolaunched for it).
struct PrivateDisplay {
    PrivateDisplay();
    // The same for a server already running under that name (a compositor's
    // Xwayland), which it leaves running.
    explicit PrivateDisplay(const std::string &running);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    Child server;
    std::string name; // "" when it did not start, or cannot be reached
    Display *const sharedDisplay;
    const std::string sharedName;
};

// Drops the root window's notifications received so far; says whether any
// window was mapped among them.
bool drainMapNotifications();

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// A stripview process with its window on the test's X server.
struct Viewer {
    Child child;
    Window window = 0;
    Geometry at;

    ~Viewer()
    {
        if (stillRunning(child)) {
            kill(child.pid, SIGKILL);
            finishChild(child, std::chrono::seconds(1));
        }
    }
};

// Writes a configuration file of its own into the work folder; its path.
std::string writeConfig(const std::string &content);

// Starts stripview among the strips on the test's X server, with the flip
// probe, with more of the environment set and standard descriptors closed if asked.
Child startViewer(const std::vector<std::string> &argv, std::vector<std::string> env = {},
                  const std::vector<int> &closed = {});

// Where a window is on the screen, and its size.
Geometry geometryOf(Window window);

// Waits for the window of a started viewer and gives it the keyboard,
// unless a window manager is to give it.
void launchStarted(Viewer &viewer, bool giveFocus = true);

// Starts stripview on the configuration text and waits for its window.
void launch(Viewer &viewer, const std::string &config);

struct Grab {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;
    Rgba at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// What the screen shows inside the given rectangle.
Grab grab(const Geometry &at);

// What a window holds, read from the window itself: for an X server whose
// root window shows nothing (a compositor's rootless Xwayland).
Grab grabWindow(Window window);

// "" when the reading shows expected, else the first pixel that differs.
std::string compare(const Grab &shot, const Picture &expected);

// Polls problem() until it says nothing is wrong; "" then, else what it said last.
std::string waitUntilRight(const std::function<std::string()> &problem);

// Polls the window until it shows expected; "" then, else how the last reading differed.
std::string waitForPicture(const Viewer &viewer, const Picture &expected);

// Sends a client message of that type about a window to another window (the
// same one, or the root window for the window manager), with two data words.
void sendClientMessage(Window to, Window about, const char *type, long first, long second,
                       long mask);

// Presses or releases the key that gives symbol.
void sendKey(KeySym symbol, bool down);

// Presses and releases the key that gives symbol.
void pressKey(KeySym symbol);

// Presses and releases the key of that code, whatever it gives on the layout.
void pressKeycode(KeyCode code);

// Sets the X server's keyboard layout (setxkbmap); true when it took it.
bool setLayout(const std::string &layout);

// Presses Escape and waits for the program to end.
Outcome escape(Viewer &viewer);

// The fixtures' colours, as make_fixtures.py draws them.
const Rgba frameColours[] = {{220, 40, 40, 255},  {40, 220, 40, 255},  {40, 40, 220, 255},
                             {220, 220, 40, 255}, {40, 220, 220, 255}, {220, 40, 220, 255}};
constexpr int frameCount = 6;
const Rgba unusedColour = {128, 64, 0, 255};

// The frame of frames.png that a reading shows, or -1.
int frameShown(const Grab &shot);

// True when a reading shows the columns past the last frame.
bool showsUnusedColumns(const Grab &shot);

// Polls until the window shows frame; the frame it showed last.
int waitForFrame(const Viewer &viewer, int frame);

// The frame of frames.png a flip showed, or -1.
int frameFlipped(const Flip &flip);

// The program's flips over the given time from now, as the probe reported them.
std::vector<Flip> flipsDuring(Viewer &viewer, std::chrono::milliseconds span);

// The frame each of them showed.
std::vector<int> framesOf(const std::vector<Flip> &flips);

// The frames the program's flips showed over the given time from now.
std::vector<int> framesFlipped(Viewer &viewer, std::chrono::milliseconds span);

// The changes of frame in a sequence of readings, each as the step it made (1 = next frame).
std::vector<int> steps(const std::vector<int> &frames);

// Whether the program is seen playing, its flips changing colour several
// times in a fifth of a second, within the picture timeout.
bool waitUntilPlaying(Viewer &viewer);

// blend.png: two frames of 20 x 12, opaque red or green, half-transparent
// blue, then clear; frame over the given background.
Picture blendFrame(int frame, Shown shown);

// picture with each of its pixels a blocks x blocks square, as a window
// enlarged by a whole scale shows it.
Picture enlarged(const Picture &picture, int blocks);

// After Space on blend.png: the frame (0 or 1) the window settles on, once
// every reading over ten passes shows it as frameOver gives it; -1 when it
// does not within the picture timeout.
int pausedBlendFrame(const Viewer &viewer, const std::function<Picture(int frame)> &frameOver);

// The same, the readings taken by shoot.
int pausedBlendFrame(const std::function<Grab()> &shoot,
                     const std::function<Picture(int frame)> &frameOver);

// "" when a reading of a window larger than the frame, blend.png paused on
// frame over black, shows whole pixels of it: only the frame's own colours
// and black, the frame enlarged (compat) or 1:1 (classic); else what is wrong.
std::string notWholePixels(const Grab &shot, int frame);
