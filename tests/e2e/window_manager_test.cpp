// The viewer under the window managers people run: openbox (stacking and
// reparenting), i3 (tiling, X11) and sway (tiling, Wayland). Each runs on
// a display of the test's own, with a configuration file of the test's
// own, never the user's.
#include "window_toolkit.h"

#include "library_defaults.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Whether the root window has the property name, of any type.
bool rootHas(const char *name)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char *data = nullptr;
    const bool found =
        XGetWindowProperty(display, DefaultRootWindow(display), atom(name), 0, 1, False,
                           AnyPropertyType, &type, &format, &items, &left, &data) == Success &&
        type != None;
    if (data)
        XFree(data);
    return found;
}

// True once a window manager owns the screen.
bool managerRuns()
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char *data = nullptr;
    const bool found =
        XGetWindowProperty(display, DefaultRootWindow(display), atom("_NET_SUPPORTING_WM_CHECK"), 0,
                           1, False, XA_WINDOW, &type, &format, &items, &left, &data) == Success &&
        items == 1;
    if (data)
        XFree(data);
    return found;
}

// Starts a window manager on the test's display and waits until it runs;
// "" then, else why not.
std::string startManager(Child &manager, const std::string &program,
                         const std::vector<std::string> &argv, std::vector<std::string> env = {})
{
    env.push_back("DISPLAY=" + displayName);
    // Nothing of the user's: no configuration, no autostart.
    env.push_back("XDG_CONFIG_HOME=" + workDir + "/no-config");
    manager = startChild(program, argv, workDir, env, {"WAYLAND_DISPLAY", "I3SOCK", "SWAYSOCK"});
    if (!waitFor([&] { return managerRuns() || !stillRunning(manager); }, 10000ms) ||
        !stillRunning(manager))
        return argv[0] + " did not start: " + finishChild(manager, 1s).err;
    return "";
}

// Ends a program and the processes it started (i3's bar or nagbar, say).
void endWithChildren(Child &program)
{
    std::error_code noProc;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", noProc)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (command) state parent ...: the command may hold blanks and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == program.pid)
            kill(std::stoi(entry.path().filename()), SIGTERM);
    }
    kill(program.pid, SIGTERM);
    finishChild(program, 5s);
}

// Ends the program with its children when the test leaves, however it leaves.
struct Ending {
    Child &program;
    ~Ending()
    {
        if (program.pid > 0)
            endWithChildren(program);
    }
};

// The window's size hints as "min WxH, max WxH"; what is missing as "-".
std::string sizeHints(Window window)
{
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display, window, &hints, &supplied))
        return "no hints";
    const auto size = [](bool given, int width, int height) {
        return given ? std::to_string(width) + "x" + std::to_string(height) : std::string("-");
    };
    return "min " + size(hints.flags & PMinSize, hints.min_width, hints.min_height) + ", max " +
           size(hints.flags & PMaxSize, hints.max_width, hints.max_height);
}

// A timestamp of the X server's, as a pager or a taskbar sends with its
// requests: the time of a change to a property of the test's own window.
Time serverTime()
{
    const Window own =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, own, PropertyChangeMask);
    XChangeProperty(display, own, atom("STRIPVIEW_TEST_TIME"), XA_STRING, 8, PropModeReplace,
                    nullptr, 0);
    XEvent event;
    XWindowEvent(display, own, PropertyChangeMask, &event);
    XDestroyWindow(display, own);
    return event.xproperty.time;
}

// Asks the window manager to close the window, as a taskbar's close button does.
void askManagerToClose(Window window)
{
    sendClientMessage(DefaultRootWindow(display), window, "_NET_CLOSE_WINDOW",
                      static_cast<long>(serverTime()), 2, // from a pager or a taskbar
                      SubstructureRedirectMask | SubstructureNotifyMask);
}

// Waits until the window manager has handled what was sent to it before:
// it handles its requests in order, and answers one for the frame a window
// of the test's own would have with a property on that window. Then until
// the program has flipped twice more, so that it has taken from its queue
// what the manager sent it meanwhile. False when either does not come.
bool managerAndProgramCaughtUp(Viewer &viewer)
{
    const Window own =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, own, PropertyChangeMask);
    sendClientMessage(DefaultRootWindow(display), own, "_NET_REQUEST_FRAME_EXTENTS", 0, 0,
                      SubstructureRedirectMask | SubstructureNotifyMask);
    const bool answered = waitFor(
        [&] {
            XEvent event;
            while (XCheckWindowEvent(display, own, PropertyChangeMask, &event))
                if (event.xproperty.atom == atom("_NET_FRAME_EXTENTS"))
                    return true;
            return false;
        },
        pictureTimeout);
    XDestroyWindow(display, own);
    const Clock::time_point since = Clock::now();
    return answered && waitForFlipsAfter(viewer.child, 2, since, pictureTimeout);
}

Window parentOf(Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) && children)
        XFree(children);
    return parent;
}

// Runs a command to its end; what it wrote on standard output.
std::string output(const std::string &program, const std::vector<std::string> &argv,
                   const std::vector<std::string> &env = {})
{
    Child child = startChild(program, argv, workDir, env, {});
    return finishChild(child, deadline).out;
}

// openbox reparents the window into its frame and gives it the keyboard
// itself; its close request, with a real timestamp, changes nothing.
TEST(WindowManager, Openbox)
{
    if (access(OPENBOX_BINARY, X_OK) != 0)
        GTEST_SKIP() << "openbox is not installed";
    const PrivateDisplay own;
    ASSERT_NE(own.name, "") << "Xvfb did not start";
    const std::string rc = workDir + "/openbox-rc.xml";
    writeFile(rc, "<?xml version=\"1.0\"?>\n"
                  "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                  "<focus><focusNew>yes</focusNew></focus>\n</openbox_config>\n");
    // It writes "Unable to find a valid menu file" on standard error: no menu is needed.
    Child openbox;
    const Ending endOpenbox{openbox};
    ASSERT_EQ(
        startManager(openbox, OPENBOX_BINARY, {"openbox", "--sm-disable", "--config-file", rc}),
        "");
    // openbox owns the screen before it has loaded its theme, and a window
    // that asks to be shown meanwhile is never shown (the classic SDL 1.2
    // then waits for it for ever): with a cold font cache that is a tenth
    // of a second. Its theme's name on the root window says it is done.
    ASSERT_TRUE(waitFor([] { return rootHas("_OB_THEME"); }, 10000ms))
        << "openbox never finished starting";

    Viewer viewer;
    viewer.child = startViewer({STRIPVIEW_BINARY, writeConfig("blend.png 2")});
    launchStarted(viewer, false);
    EXPECT_NE(parentOf(viewer.window), DefaultRootWindow(display)) << "openbox left it unframed";
    EXPECT_EQ(viewer.at.width, 20);
    EXPECT_EQ(viewer.at.height, 12);
    EXPECT_EQ(sizeHints(viewer.window), "min 20x12, max 20x12");
    EXPECT_TRUE(waitFor(
        [&] {
            Window focused = 0;
            int revert = 0;
            XGetInputFocus(display, &focused, &revert);
            return focused == viewer.window;
        },
        pictureTimeout))
        << "openbox did not give it the keyboard";

    pressKey(XK_space);
    const int frame = pausedBlendFrame(viewer, [](int f) { return blendFrame(f, Shown::black); });
    ASSERT_GE(frame, 0) << "Space: " << compare(grab(viewer.at), blendFrame(0, Shown::black));
    pressKey(XK_Right);
    EXPECT_EQ(waitForPicture(viewer, blendFrame(1 - frame, Shown::black)), "") << "Right";
    pressKey(XK_space);

    askManagerToClose(viewer.window);
    EXPECT_TRUE(managerAndProgramCaughtUp(viewer)) << "openbox or the program did not answer";
    askManagerToClose(viewer.window);
    const std::size_t flips = flipsDuring(viewer, 1000ms).size();
    EXPECT_TRUE(stillRunning(viewer.child)) << "ended by openbox's close request";
    EXPECT_GE(flips, 10u) << "stopped playing after openbox's close request";
    EXPECT_EQ(escape(viewer).exitStatus, 0);
}

// i3 floats the window, as its equal minimum and maximum size ask; with
// its defaults it enlarges it to its minimum floating size, 75 x 50, where
// the frame keeps whole pixels; with the README's lines the window is one
// frame, at 1:1.
TEST(WindowManager, I3)
{
    if (access(I3_BINARY, X_OK) != 0)
        GTEST_SKIP() << "i3 is not installed";
    const struct {
        const char *name;
        const char *lines;
        int width, height;
    } setups[] = {
        {"i3's defaults", "", 75, 50},
        {"the README's lines",
         "floating_minimum_size -1 x -1\nfor_window [class=\"stripview\"] floating enable\n", 20,
         12},
    };
    for (const auto &setup : setups) {
        const PrivateDisplay own;
        ASSERT_NE(own.name, "") << "Xvfb did not start";
        const std::string socket = workDir + "/i3-ipc";
        const std::string config = workDir + "/i3.conf";
        // No bar block: i3 would start i3status for it.
        writeFile(config, std::string("# i3 config file (v4)\nfont pango:monospace 8\n") +
                              "ipc-socket " + socket + "\n" + setup.lines);
        Child i3;
        const Ending endI3{i3};
        ASSERT_EQ(startManager(i3, I3_BINARY, {"i3", "-c", config}), "") << setup.name;

        Viewer viewer;
        viewer.child = startViewer({STRIPVIEW_BINARY, writeConfig("blend.png 2")});
        launchStarted(viewer, false);
        const std::string id = std::to_string(viewer.window);
        output(I3_MSG_BINARY,
               {"i3-msg", "-s", socket, "[id=" + id + " floating] mark --add floated-" + id});
        EXPECT_NE(output(I3_MSG_BINARY, {"i3-msg", "-s", socket, "-t", "get_marks"})
                      .find("floated-" + id),
                  std::string::npos)
            << setup.name << ": not floated";
        EXPECT_TRUE(waitFor(
            [&] {
                viewer.at = geometryOf(viewer.window);
                return viewer.at.width == setup.width && viewer.at.height == setup.height;
            },
            pictureTimeout))
            << setup.name << ": " << viewer.at.width << " x " << viewer.at.height;
        // Playing, either frame may show.
        const auto problemWith = [&](const Grab &shot, int frame) {
            return setup.width == 20 ? compare(shot, blendFrame(frame, Shown::black))
                                     : notWholePixels(shot, frame);
        };
        EXPECT_EQ(waitUntilRight([&] {
                      const Grab shot = grab(viewer.at);
                      const std::string first = problemWith(shot, 0);
                      return first.empty() || problemWith(shot, 1).empty() ? "" : first;
                  }),
                  "")
            << setup.name;
        // Escape arrives through the focus i3 gave.
        EXPECT_EQ(escape(viewer).exitStatus, 0) << setup.name;
    }
}

// The name of a file in folder that starts with prefix and does not end in
// unwanted (when it is not ""); "" when there is none.
std::string fileStarting(const std::string &folder, const std::string &prefix,
                         const std::string &unwanted)
{
    std::error_code none;
    for (const auto &entry : std::filesystem::directory_iterator(folder, none)) {
        const std::string name = entry.path().filename();
        const bool ends =
            !unwanted.empty() && name.size() >= unwanted.size() &&
            name.compare(name.size() - unwanted.size(), unwanted.size(), unwanted) == 0;
        if (name.rfind(prefix, 0) == 0 && !ends)
            return name;
    }
    return "";
}

// The "window_rect" of the first view with that app_id in swaymsg's tree,
// as "WxH", or "".
std::string windowRectOf(const std::string &tree, const std::string &appId)
{
    // Within a view, sway writes window_rect before app_id, with no other
    // object that has one in between.
    const std::size_t app = tree.find("\"app_id\": \"" + appId + "\"");
    const std::size_t rect = tree.rfind("\"window_rect\"", app);
    if (app == std::string::npos || rect == std::string::npos)
        return "";
    const auto number = [&](const char *key) {
        const std::size_t at = tree.find(std::string("\"") + key + "\": ", rect);
        return at == std::string::npos
                   ? std::string("?")
                   : std::to_string(std::atoi(tree.c_str() + at + std::strlen(key) + 4));
    };
    return number("width") + "x" + number("height");
}

// sway on native Wayland, headless. With its defaults it floats the window
// at one frame, as the fixed size the program asks for through libdecor
// tells it; without libdecor, the README's lines do. Either way it plays.
// Over SDL 3 it stays on Wayland with DISPLAY set too, as in a sway session,
// though sway lacks what SDL 3 would take Wayland for by itself.
TEST(WindowManager, SwayOnWayland)
{
    if (classicSdl())
        GTEST_SKIP() << "the classic SDL 1.2 has no Wayland driver";
    if (geteuid() == 0)
        GTEST_SKIP() << "sway refuses to run as root (\"Unable to drop root\"): "
                        "the run as an ordinary user has this case";
    if (access(SWAY_BINARY, X_OK) != 0)
        GTEST_SKIP() << "sway is not installed";
    const struct {
        const char *name;
        const char *lines;
        const char *libdecor; // SDL_VIDEO_WAYLAND_PREFER_LIBDECOR, or "" for the program's choice
        bool display;         // DISPLAY set as well (the test's Xvfb)
    } setups[] = {
        {"sway's defaults", "", "", false},
        {"the README's lines, without libdecor",
         "floating_minimum_size -1 x -1\nfor_window [class=\"stripview\"] floating enable\n"
         "for_window [app_id=\"stripview\"] floating enable\n",
         "0", false},
        {"sway's defaults, DISPLAY set too", "", "", true},
    };
    for (const auto &setup : setups) {
        if (setup.display && loadedSdlStack() != SdlStack::compatOnSdl3) {
            std::cout << "  " << setup.name << ": left out, SDL 2 takes X11 there\n";
            continue;
        }
        const std::string runtime = workDir + "/sway";
        removeTempDir(runtime);
        mkdir(runtime.c_str(), 0700);
        const std::string config = runtime + "/config";
        writeFile(config,
                  std::string("output HEADLESS-1 resolution 1280x1000\nxwayland disable\n") +
                      setup.lines);
        Child sway = startChild(SWAY_BINARY, {"sway", "-c", config}, runtime,
                                {"XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + runtime,
                                 "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                                 "WLR_LIBINPUT_NO_DEVICES=1"},
                                {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "I3SOCK"});
        const Ending endSway{sway};
        std::string wayland, ipc;
        ASSERT_TRUE(waitFor(
                        [&] {
                            wayland = fileStarting(runtime, "wayland-", ".lock");
                            ipc = fileStarting(runtime, "sway-ipc.", "");
                            return (!wayland.empty() && !ipc.empty()) || !stillRunning(sway);
                        },
                        10000ms) &&
                    stillRunning(sway))
            << "sway did not start: " << finishChild(sway, 1s).err;

        std::vector<std::string> env = {"WAYLAND_DISPLAY=" + wayland, "XDG_RUNTIME_DIR=" + runtime,
                                        "ASAN_OPTIONS=detect_leaks=0", softwareOpenGl};
        if (*setup.libdecor)
            env.push_back(std::string("SDL_VIDEO_WAYLAND_PREFER_LIBDECOR=") + setup.libdecor);
        if (setup.display)
            env.push_back("DISPLAY=" + displayName);
        Viewer viewer;
        viewer.child = startChild(STRIPVIEW_BINARY, {STRIPVIEW_BINARY, writeConfig("frames.png 6")},
                                  FIXTURES_DIR "/e2e", env,
                                  {"DISPLAY", "SDL_VIDEODRIVER", "XDG_CURRENT_DESKTOP"}, withProbe);
        ASSERT_TRUE(waitUntilFlipping(viewer.child, 10000ms))
            << setup.name << ": not playing: " << finishChild(viewer.child, 1s).err;
        const auto ask = [&](std::vector<std::string> words) {
            words.insert(words.begin(), {"swaymsg", "-s", runtime + "/" + ipc});
            return output(SWAYMSG_BINARY, words);
        };
        std::string rect;
        EXPECT_TRUE(waitFor(
            [&] {
                rect = windowRectOf(ask({"-t", "get_tree"}), "stripview");
                return rect == "10x10";
            },
            pictureTimeout))
            << setup.name << ": the window is " << rect << ", not one frame";
        ask({"[app_id=stripview floating] mark --add floated"});
        EXPECT_NE(ask({"-t", "get_marks"}).find("floated"), std::string::npos)
            << setup.name << ": not floated";
        EXPECT_TRUE(waitUntilPlaying(viewer)) << setup.name << ": it does not play";
        kill(viewer.child.pid, SIGTERM);
        EXPECT_EQ(finishChild(viewer.child, deadline).signal, SIGTERM) << setup.name;
    }
}

} // namespace
