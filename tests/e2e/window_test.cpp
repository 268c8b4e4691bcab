// The real program in a real window: a private Xvfb, key presses through
// XTest, the window manager's close request, and the pixels read back from
// the X server, as a person at the screen would see them. The toolkit the
// scenarios use is in window_toolkit.h.
#include "desktop_scale.h"
#include "library_defaults.h"
#include "window_toolkit.h"
#include "xsettings_block.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(Window, IsOneFrameInSize)
{
    const struct {
        const char *config;
        int width, height;
    } cases[] = {
        {"size16.png 2", 16, 16}, // a multiple of 8
        {"size13.png 3", 13, 11}, // not a multiple of 8, two columns left over
        {"size5.png 2", 5, 3},    // smaller than 8
    };
    for (const auto &c : cases) {
        Viewer viewer;
        launch(viewer, c.config);
        EXPECT_EQ(viewer.at.width, c.width) << c.config;
        EXPECT_EQ(viewer.at.height, c.height) << c.config;
        EXPECT_EQ(escape(viewer).exitStatus, 0) << c.config;
    }
}

TEST(Window, BackgroundsUnderAlpha)
{
    Viewer viewer;
    launch(viewer, "blend.png 2");
    pressKey(XK_space);
    int frame = pausedBlendFrame(viewer, [](int f) { return blendFrame(f, Shown::black); });
    ASSERT_GE(frame, 0) << "black first: " << compare(grab(viewer.at), blendFrame(0, Shown::black));

    // The keypad digits do nothing; the step after them shows they had been read.
    const struct {
        KeySym key;
        int step;
        Shown shown;
    } presses[] = {
        {XK_2, 0, Shown::white},       {XK_3, 0, Shown::checker},    {XK_3, 0, Shown::checker},
        {XK_1, 0, Shown::black},       {XK_3, 0, Shown::checker},    {XK_KP_1, 0, Shown::checker},
        {XK_KP_2, 0, Shown::checker},  {XK_KP_3, 0, Shown::checker}, {XK_Right, 1, Shown::checker},
        {XK_Right, 1, Shown::checker}, {XK_1, 0, Shown::black},
    };
    for (const auto &p : presses) {
        pressKey(p.key);
        frame = (frame + p.step) % 2;
        EXPECT_EQ(waitForPicture(viewer, blendFrame(frame, p.shown)), "") << XKeysymToString(p.key);
    }
    EXPECT_EQ(escape(viewer).exitStatus, 0);
}

// The number row switches the backgrounds on other layouts too: on French
// AZERTY it gives & é " without Shift, on German QWERTZ digits. The keys
// are pressed where they are, by the codes 1, 2 and 3 have on a US layout.
TEST(Window, NumberRowOnOtherLayouts)
{
    const KeyCode digits[] = {XKeysymToKeycode(display, XK_1), XKeysymToKeycode(display, XK_2),
                              XKeysymToKeycode(display, XK_3)};
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    std::string unmet;
    for (const char *layout : {"fr", "de"}) {
        ASSERT_TRUE(setLayout(layout)) << "setxkbmap " << layout;
        // One X server serves every test of the process.
        struct Restore {
            ~Restore() { setLayout("us"); }
        } restore;
        Viewer viewer;
        launch(viewer, "blend.png 2");
        pressKeycode(space);
        int frame = pausedBlendFrame(viewer, [](int f) { return blendFrame(f, Shown::black); });
        ASSERT_GE(frame, 0) << layout << ": Space did not pause";
        for (const auto &[digit, shown] :
             {std::pair{2, Shown::white}, {3, Shown::checker}, {1, Shown::black}}) {
            pressKeycode(digits[digit - 1]);
            const std::string difference = waitForPicture(viewer, blendFrame(frame, shown));
            if (!difference.empty())
                unmet += std::string(" ") + layout + ": " + std::to_string(digit) + " did nothing;";
            if (!classicSdl()) {
                EXPECT_EQ(difference, "") << layout << ": the key of " << digit;
            }
        }
        pressKeycode(space);
        EXPECT_EQ(waitForPicture(viewer, blendFrame(1 - frame, Shown::black)), "")
            << layout << ": Space did not resume";
        EXPECT_EQ(escape(viewer).exitStatus, 0) << layout;
    }
    if (classicSdl() && !unmet.empty())
        GTEST_SKIP() << "the classic SDL 1.2 reports the number row by the layout's unshifted "
                        "symbols, so 1, 2 and 3 do nothing there:"
                     << unmet;
}

// keyed.png: palette-based, its left half green, its right half the transparent index.
TEST(Window, ColourKeyShowsTheBackground)
{
    Viewer viewer;
    launch(viewer, "keyed.png 1");
    for (const auto &[key, shown] :
         {std::pair{XK_3, Shown::checker}, {XK_2, Shown::white}, {XK_1, Shown::black}}) {
        const Picture expected = [shown = shown](int x, int y) {
            return x < 10 ? Rgba{0, 180, 0, 255} : backgroundAt(shown, x, y);
        };
        pressKey(key);
        EXPECT_EQ(waitForPicture(viewer, expected), "") << XKeysymToString(key);
    }
    EXPECT_EQ(escape(viewer).exitStatus, 0);
}

TEST(Window, PauseAndStep)
{
    Viewer viewer;
    launch(viewer, "frames.png 6");
    const std::vector<int> playing = steps(framesFlipped(viewer, 400ms));
    EXPECT_GE(playing.size(), 4u) << "playback does not advance";

    pressKey(XK_space);
    // The flips settle on one frame once the press has been read.
    std::vector<int> paused;
    ASSERT_TRUE(waitFor(
        [&] {
            paused = framesFlipped(viewer, 300ms);
            return !paused.empty() && steps(paused).empty() && paused.front() >= 0;
        },
        pictureTimeout))
        << "Space did not pause";
    int frame = paused.back();
    EXPECT_TRUE(steps(framesFlipped(viewer, 300ms)).empty()) << "paused playback moved";

    // Six steps each way pass the wrap-around once.
    for (const auto &[key, step] : {std::pair{XK_Right, 1}, {XK_Left, frameCount - 1}}) {
        for (int i = 0; i < frameCount; ++i) {
            pressKey(key);
            frame = (frame + step) % frameCount;
            EXPECT_EQ(waitForFrame(viewer, frame), frame) << XKeysymToString(key) << " " << i;
        }
    }
    EXPECT_FALSE(showsUnusedColumns(grab(viewer.at)));

    // A key acts when it goes down, once however long it is held.
    sendKey(XK_Right, true);
    frame = (frame + 1) % frameCount;
    EXPECT_EQ(waitForFrame(viewer, frame), frame) << "Right held down";
    EXPECT_TRUE(steps(framesFlipped(viewer, 700ms)).empty()) << "a held key repeats";
    sendKey(XK_Right, false);
    EXPECT_TRUE(steps(framesFlipped(viewer, 200ms)).empty()) << "the release acted";
    EXPECT_EQ(frameShown(grab(viewer.at)), frame);

    pressKey(XK_space);
    EXPECT_TRUE(waitUntilPlaying(viewer)) << "Space did not resume";
    EXPECT_EQ(escape(viewer).exitStatus, 0);
}

// Every flip shows the next frame, about 30 a second, and so it does when
// drawing takes most of each pass's 33 ms (the clock shim makes each of a
// pass's two blits 12 ms slower): the wait is what the pass has left. The
// sequence comes from the program's own flips: a test process or an X
// server starved on a busy machine would miss or merge frames that the
// program did show.
TEST(Window, PlaysAbout30FramesASecond)
{
    const struct {
        const char *name;
        std::vector<std::string> env;
    } cases[] = {
        {"as it is", {}},
        {"drawing 24 ms a pass",
         {"LD_PRELOAD=" + preloadable(TICKS_SHIM), "STRIPVIEW_SLOW_BLIT_MS=12"}},
    };
    for (const auto &c : cases) {
        Viewer viewer;
        viewer.child = startViewer({STRIPVIEW_BINARY, writeConfig("frames.png 6")}, c.env);
        launchStarted(viewer);
        EXPECT_GE(waitForFrame(viewer, 0), 0) << c.name << ": no frame on the screen";
        const std::vector<Flip> flips = flipsDuring(viewer, 2000ms);
        ASSERT_GE(flips.size(), 2u) << c.name << ": it does not flip";
        const double seconds =
            std::chrono::duration<double>(flips.back().at - flips.front().at).count();
        const double rate = static_cast<double>(flips.size() - 1) / seconds;
        std::cout << "  " << c.name << ": " << flips.size() << " flips, " << rate << " a second\n";
        RecordProperty(std::string("frames_per_second ") + c.name, std::to_string(rate));
        const std::vector<int> frames = framesOf(flips);
        EXPECT_EQ(std::count(frames.begin(), frames.end(), -1), 0)
            << c.name << ": flips of no frame";
        for (std::size_t i = 1; i < frames.size(); ++i)
            EXPECT_EQ(frames[i], (frames[i - 1] + 1) % frameCount)
                << c.name << ": flip " << i << " showed frame " << frames[i] << " after "
                << frames[i - 1];
        EXPECT_GT(rate, 20.0) << c.name;
        EXPECT_LT(rate, 40.0) << c.name;
        EXPECT_EQ(escape(viewer).exitStatus, 0) << c.name;
    }
}

// The close request a window manager sends when the window's close button is pressed.
void sendCloseRequest(Window window)
{
    sendClientMessage(window, window, "WM_PROTOCOLS", static_cast<long>(atom("WM_DELETE_WINDOW")),
                      CurrentTime, NoEventMask);
}

TEST(Window, CloseRequestIsIgnored)
{
    Viewer viewer;
    launch(viewer, "frames.png 6");
    Atom *protocols = nullptr;
    int count = 0;
    bool asks = false;
    if (XGetWMProtocols(display, viewer.window, &protocols, &count)) {
        for (int i = 0; i < count; ++i)
            asks = asks || protocols[i] == atom("WM_DELETE_WINDOW");
        XFree(protocols);
    }
    EXPECT_TRUE(asks) << "the window does not take close requests, so this test tests nothing";
    sendCloseRequest(viewer.window);
    sendCloseRequest(viewer.window);
    const std::vector<int> after = steps(framesFlipped(viewer, 600ms));
    EXPECT_TRUE(stillRunning(viewer.child)) << "ended by the close request";
    EXPECT_GE(after.size(), 5u) << "stopped playing after the close request";
    EXPECT_EQ(escape(viewer).exitStatus, 0);
}

// Whether the process has a library of that name mapped. What a process has
// loaded, only Linux's /proc/PID/maps tells; the tests that ask skip without it.
bool mapsLibrary(pid_t pid, const std::string &name)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

// On the compat SDL 1.2 the program asks SDL 2 for its software renderer,
// unless the user asked for another; the classic one loads no GL either way.
TEST(Window, PresentsWithoutOpenGLUnlessAsked)
{
    if (!std::filesystem::exists("/proc/self/maps"))
        GTEST_SKIP() << "needs /proc/PID/maps (Linux) to see which libraries are loaded";
    Viewer plain;
    launch(plain, "frames.png 6");
    const bool compat = !classicSdl();
    EXPECT_FALSE(mapsLibrary(plain.child.pid, "libGL")) << "OpenGL loaded by default";
    EXPECT_EQ(escape(plain).exitStatus, 0);
    if (!compat)
        return;

    Viewer asked;
    asked.child = startViewer({STRIPVIEW_BINARY, writeConfig("frames.png 6")},
                              {"SDL_RENDER_DRIVER=opengl", "SDL_FRAMEBUFFER_ACCELERATION=1"});
    EXPECT_TRUE(waitFor([&] { return mapsLibrary(asked.child.pid, "libGL"); }, pictureTimeout))
        << "the user's SDL_RENDER_DRIVER was overridden";
}

// Each by its default action, with no handler of SDL's between: the classic
// SDL 1.2's on SIGQUIT and the crashes' signals shuts SDL down from inside
// the signal, and from inside Xlib waits for ever on its lock.
TEST(Window, SignalsEndIt)
{
    struct rlimit core = {};
    getrlimit(RLIMIT_CORE, &core);
    const struct rlimit noCore = {0, core.rlim_max};
    setrlimit(RLIMIT_CORE, &noCore); // the default actions that dump core write none
    for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGALRM}) {
        Viewer viewer;
        launch(viewer, "frames.png 6");
        kill(viewer.child.pid, signal);
        const Outcome o = finishChild(viewer.child, deadline);
        EXPECT_TRUE(o.finished) << strsignal(signal) << " ignored";
        if (caughtBySanitizer(signal))
            EXPECT_EQ(o.exitStatus, 1) << strsignal(signal);
        else
            EXPECT_EQ(o.signal, signal) << strsignal(signal);
    }
    setrlimit(RLIMIT_CORE, &core);
}

TEST(Window, StartupFailuresOpenNoWindow)
{
    const std::string rangeNote = "': expected a whole number from 1 to 63!\n";
    const std::string badCount = writeConfig("frames.png 64");
    const std::string badImage = writeConfig("none.png 6");
    const std::string longField = writeConfig(std::string(5000, 'x'));
    const struct {
        std::vector<std::string> argv;
        std::string message;
    } cases[] = {
        {{"stripview"}, "USAGE: stripview config-file\n"},
        {{"stripview", "none.cfg"}, "ERROR: Cannot locate config file 'none.cfg'!\n"},
        {{"stripview", longField},
         "ERROR: Field longer than 4095 bytes in config file '" + longField + "'!\n"},
        {{"stripview", badImage}, "ERROR: Cannot locate image 'none.png'!\n"},
        {{"stripview", badCount},
         "ERROR: Invalid frame count '64' in config file '" + badCount + rangeNote},
    };
    for (const auto &c : cases) {
        drainMapNotifications();
        Child child = startViewer(c.argv);
        const Outcome o = finishChild(child, deadline);
        EXPECT_EQ(o.err, c.message);
        EXPECT_EQ(o.exitStatus, 1) << c.message;
        EXPECT_FALSE(drainMapNotifications()) << "a window opened: " << c.message;
    }
}

// Started with standard descriptors closed (a daemon, a careless launcher),
// the program puts /dev/null on them before it opens anything: neither the
// configuration file nor the X connection takes their numbers. What a
// descriptor is, only Linux's /proc/PID/fd tells.
TEST(Window, ClosedStandardDescriptorsAreNotReused)
{
    if (!std::filesystem::exists("/proc/self/fd"))
        GTEST_SKIP() << "needs /proc/PID/fd (Linux) to see what each descriptor is";
    const std::string config = writeConfig("frames.png 6");
    for (const std::vector<int> &closed : {std::vector<int>{0, 1, 2}, {0}, {1}, {2}}) {
        std::string label = "closed:";
        for (int fd : closed)
            label += " " + std::to_string(fd);
        Viewer viewer;
        viewer.child = startViewer({STRIPVIEW_BINARY, config}, {}, closed);
        launchStarted(viewer);
        for (int fd = 0; fd <= 2; ++fd) {
            std::error_code gone;
            const std::string is =
                std::filesystem::read_symlink(
                    "/proc/" + std::to_string(viewer.child.pid) + "/fd/" + std::to_string(fd), gone)
                    .string();
            EXPECT_EQ(is.rfind("socket:", 0), std::string::npos)
                << label << ": " << fd << " is " << is;
            EXPECT_NE(is, config) << label << ": " << fd << " is the configuration file";
        }
        EXPECT_EQ(escape(viewer).exitStatus, 0) << label;
    }
}

// The flips in each one-second span after the first flip.
std::vector<int> flipsPerSecond(const std::vector<Flip> &flips)
{
    std::vector<int> perSecond;
    for (const Flip &flip : flips) {
        const auto second = static_cast<std::size_t>(
            std::chrono::duration_cast<std::chrono::seconds>(flip.at - flips.front().at).count());
        if (perSecond.size() <= second)
            perSecond.resize(second + 1, 0);
        ++perSecond[second];
    }
    return perSecond;
}

// SDL's 32-bit millisecond clock wraps 2.5 s after start (after 49.7 days
// in a real run): playback goes straight through, one frame a pass.
TEST(Window, PlaysThroughTheClocksWrap)
{
    Viewer viewer;
    viewer.child =
        startViewer({STRIPVIEW_BINARY, writeConfig("frames.png 6")},
                    {"LD_PRELOAD=" + preloadable(TICKS_SHIM), "STRIPVIEW_TICKS_BEFORE_WRAP=2500"});
    launchStarted(viewer);
    std::this_thread::sleep_until(viewer.child.started + 6s);
    readFlips(viewer.child);
    const std::vector<Flip> &flips = viewer.child.flips;
    const std::vector<int> perSecond = flipsPerSecond(flips);
    std::string figures;
    for (int n : perSecond)
        figures += " " + std::to_string(n);
    std::cout << "  flips in each second, the wrap in the second or third:" << figures << "\n";
    RecordProperty("flips_per_second", figures);
    const std::vector<int> frames = framesOf(flips);
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], (frames[i - 1] + 1) % frameCount)
            << "flip " << i << " skipped or repeated a frame:" << figures;
    // The last span may be cut short; the others each hold about 30 passes.
    // A stall shows as none and a loop racing as hundreds.
    for (std::size_t i = 0; i + 1 < perSecond.size(); ++i) {
        EXPECT_GE(perSecond[i], 15) << "a stall in second " << i << ":" << figures;
        EXPECT_LE(perSecond[i], 45) << "a burst in second " << i << ":" << figures;
    }
    EXPECT_GE(perSecond.size(), 4u);
    EXPECT_EQ(escape(viewer).exitStatus, 0);
}

// CPU time of all of a process's threads so far, from the scheduler's own
// figures (Linux's /proc/PID/task/*/schedstat), in nanoseconds.
long long cpuNanoseconds(pid_t pid)
{
    long long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code gone;
    for (const auto &task : std::filesystem::directory_iterator(tasks, gone)) {
        std::ifstream in(task.path() / "schedstat");
        long long onCpu = 0;
        if (in >> onCpu)
            total += onCpu;
    }
    return total;
}

// The X server goes away under a playing window (an ssh connection drops):
// the program ends at once, with a non-zero status, without spinning.
TEST(Window, EndsWhenTheDisplayGoesAway)
{
    if (!std::filesystem::exists("/proc/self/task"))
        GTEST_SKIP() << "needs /proc/PID/task (Linux) to measure the CPU it spends";
    Viewer viewer;
    launch(viewer, "frames.png 6");
    // Start-up is over and only the loop's own work is left to measure.
    ASSERT_TRUE(waitUntilPlaying(viewer));
    XCloseDisplay(display);
    display = nullptr;
    const long long before = cpuNanoseconds(viewer.child.pid);
    const Clock::time_point lost = Clock::now();
    XServer::stopServer();
    long long used = before;
    // The tests after this one need a display again.
    struct Restart {
        ~Restart() { XServer::startServer(); }
    } restart;
    EXPECT_TRUE(waitFor(
        [&] {
            used = cpuNanoseconds(viewer.child.pid);
            return !stillRunning(viewer.child);
        },
        5000ms))
        << "still running 5 s after the display went away";
    const Outcome o = finishChild(viewer.child, deadline);
    const double seconds = std::chrono::duration<double>(Clock::now() - lost).count();
    std::cout << "  ended " << seconds << " s after the display went away, status " << o.exitStatus
              << ", signal " << o.signal << ", " << static_cast<double>(used - before) / 1e6
              << " ms of CPU meanwhile: " << o.err;
    EXPECT_TRUE(o.finished);
    EXPECT_TRUE(o.exitStatus > 0 || o.signal != 0) << "ended as if by Escape";
    // Spinning is half a core or more for as long as it took; the allowance
    // is the exit's own work on a busy machine (over 100 ms seen once in CI,
    // under 1 ms here).
    EXPECT_LT(static_cast<double>(used - before) / 1e6, 0.5 * 1000 * seconds + 250) << "spun";
}

// The compat SDL 1.2 enlarges the window when asked through its own
// variable: each pixel of the frame becomes a square block of its colour,
// by the scale method the program chooses unless the user named one.
TEST(Window, ScaledUpByTheCompatSdlsVariables)
{
    Viewer viewer;
    viewer.child = startViewer({STRIPVIEW_BINARY, writeConfig("blend.png 2")},
                               {"SDL12COMPAT_WINDOW_SCALING=4"});
    launchStarted(viewer);
    if (classicSdl()) {
        EXPECT_EQ(viewer.at.width, 20) << "the classic SDL scaled the window";
        EXPECT_EQ(viewer.at.height, 12);
        EXPECT_EQ(escape(viewer).exitStatus, 0);
        GTEST_SKIP() << "the classic SDL 1.2 has no window scaling: the window stays one frame";
    }
    EXPECT_EQ(viewer.at.width, 80);
    EXPECT_EQ(viewer.at.height, 48);
    if (std::filesystem::exists("/proc/self/maps")) {
        EXPECT_FALSE(mapsLibrary(viewer.child.pid, "libGL")) << "OpenGL loaded to scale";
    }
    pressKey(XK_space);
    const auto scaled = [](int frame, Shown shown) {
        return enlarged(blendFrame(frame, shown), 4);
    };
    const int frame = pausedBlendFrame(viewer, [&](int f) { return scaled(f, Shown::black); });
    ASSERT_GE(frame, 0) << compare(grab(viewer.at), scaled(0, Shown::black));
    pressKey(XK_3);
    EXPECT_EQ(waitForPicture(viewer, scaled(frame, Shown::checker)), "") << "3 over scaled frames";
    pressKey(XK_Right);
    EXPECT_EQ(waitForPicture(viewer, scaled(1 - frame, Shown::checker)), "") << "Right";
    EXPECT_EQ(escape(viewer).exitStatus, 0);
}

// On X11 the compat SDL 1.2 enlarges the window by the whole scale the
// desktop asks X11 programs to draw at, which GNOME's and KDE's settings
// daemons publish through XSETTINGS: one frame in the desktop's own units,
// each pixel a square block. A scale the user named wins.
TEST(Window, EnlargedByTheDesktopsScale)
{
    const PrivateDisplay own;
    ASSERT_NE(own.name, "") << "Xvfb did not start";
    // A settings manager: the owner of the screen's XSETTINGS selection.
    const Window manager =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const std::vector<unsigned char> block = settingsBlock(
        false, {"s Net/ThemeName Adwaita", "i Xft/DPI 196608", "i Gdk/WindowScalingFactor 2"});
    const Atom settings = atom("_XSETTINGS_SETTINGS");
    XChangeProperty(display, manager, settings, settings, 8, PropModeReplace, block.data(),
                    static_cast<int>(block.size()));
    XSetSelectionOwner(display, atom("_XSETTINGS_S0"), manager, CurrentTime);
    XSync(display, False);

    const int desktops = classicSdl() ? 1 : 2; // the classic SDL 1.2 cannot enlarge it
    const struct {
        const char *name;
        std::vector<std::string> env;
        int scale;
    } cases[] = {
        {"the desktop's scale", {}, desktops},
        {"the user's own", {"SDL12COMPAT_WINDOW_SCALING=1"}, 1},
    };
    for (const auto &c : cases) {
        Viewer viewer;
        viewer.child = startViewer({STRIPVIEW_BINARY, writeConfig("blend.png 2")}, c.env);
        launchStarted(viewer);
        EXPECT_EQ(viewer.at.width, 20 * c.scale) << c.name;
        EXPECT_EQ(viewer.at.height, 12 * c.scale) << c.name;
        const int scale = c.scale;
        const auto scaled = [scale](int frame) {
            return enlarged(blendFrame(frame, Shown::black), scale);
        };
        pressKey(XK_space);
        const int frame = pausedBlendFrame(viewer, scaled);
        EXPECT_GE(frame, 0) << c.name << ": " << compare(grab(viewer.at), scaled(0));
        EXPECT_EQ(escape(viewer).exitStatus, 0) << c.name;
    }
    XDestroyWindow(display, manager);
}

// Whatever makes the window larger than the frame (a tiling window manager,
// full screen, here another X client), the picture keeps the sprite's own
// pixels: the compat SDL 1.2 scales it by whole blocks, bars beside them,
// the classic one draws it 1:1 at the top left, black elsewhere. A linear
// scaling would mix neighbouring colours.
TEST(Window, EnlargedByAnotherClientKeepsWholePixels)
{
    Viewer viewer;
    launch(viewer, "blend.png 2");
    pressKey(XK_space);
    const int frame = pausedBlendFrame(viewer, [](int f) { return blendFrame(f, Shown::black); });
    ASSERT_GE(frame, 0) << compare(grab(viewer.at), blendFrame(0, Shown::black));
    XResizeWindow(display, viewer.window, 90, 90); // 4.5 times the frame's width
    XSync(display, False);
    ASSERT_TRUE(waitFor(
        [&] {
            viewer.at = geometryOf(viewer.window);
            return viewer.at.width == 90 && viewer.at.height == 90;
        },
        pictureTimeout))
        << "the window was not resized";
    // Until SDL has drawn the larger window, it shows the frame as it was.
    EXPECT_EQ(waitUntilRight([&] { return notWholePixels(grab(viewer.at), frame); }), "");
    EXPECT_EQ(escape(viewer).exitStatus, 0);
}

// Where the frame shows inside a picture of the screen: the box of the pixels
// in one of the frames' colours, and that colour's frame, or -1.
struct FoundFrame {
    Geometry at;
    int frame = -1;
};

FoundFrame findFrame(const Grab &shot)
{
    FoundFrame found;
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            for (int i = 0; i < frameCount; ++i) {
                if (!nearColour(shot.at(x, y), frameColours[i]))
                    continue;
                found.frame = found.frame < 0 || found.frame == i ? i : frameCount;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (found.frame == frameCount)
        found.frame = -1; // two frames' colours at once
    found.at = {left, top, right - left + 1, bottom - top + 1};
    return found;
}

// Over the compat SDL 1.2, SDL 2 talks to a Wayland compositor itself: here
// weston, drawing into a window of the test's X server, where its pixels
// are read back. Weston's headless backend would need no X server, but it
// has no seat, and SDL 2.26 crashes inside SDL_Init there.
// Weston's folder and socket, under the work folder.
const std::string westonRuntime()
{
    return workDir + "/wayland";
}

// Starts weston on the test's X server, its output 320 x 240 at the given
// scale, and waits for its window.
void startWeston(Viewer &weston, int scale)
{
    const std::string runtime = westonRuntime();
    mkdir(runtime.c_str(), 0700);
    writeFile(runtime + "/weston.ini", "[core]\nidle-time=0\n[shell]\nbackground-color=0xff000000\n"
                                       "panel-position=none\nlocking=false\nanimation=none\n"
                                       "startup-animation=none\n");
    weston.child =
        startChild(WESTON_BINARY,
                   {"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=stripview-test",
                    "--width=320", "--height=240", "--scale=" + std::to_string(scale),
                    "--config=" + runtime + "/weston.ini"},
                   runtime, {"DISPLAY=" + displayName, "XDG_RUNTIME_DIR=" + runtime},
                   {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"});
    ASSERT_TRUE(
        waitFor([&] { return (weston.window = findWindowOf("Weston Compositor")) != 0; }, 10000ms))
        << "weston did not start: " << finishChild(weston.child, 1s).err;
    weston.at = geometryOf(weston.window);
}

// Starts stripview on weston's socket, without X, and waits until it flips.
void startOnWeston(Viewer &viewer, const std::string &config)
{
    // In the sanitizer build, libdecor's plugin and fontconfig leave
    // allocations that LeakSanitizer reports once the plugin is unloaded, in
    // frames of no module it can name or suppress: the leak check is left to
    // the other tests, which run the same program code over X11.
    viewer.child =
        startChild(STRIPVIEW_BINARY, {STRIPVIEW_BINARY, writeConfig(config)}, FIXTURES_DIR "/e2e",
                   {"WAYLAND_DISPLAY=stripview-test", "XDG_RUNTIME_DIR=" + westonRuntime(),
                    "ASAN_OPTIONS=detect_leaks=0", softwareOpenGl},
                   {"DISPLAY", "SDL_VIDEODRIVER"}, withProbe);
    ASSERT_TRUE(waitUntilFlipping(viewer.child, 10000ms))
        << "not playing: " << finishChild(viewer.child, 1s).err;
}

void stopWeston(Viewer &weston)
{
    kill(weston.child.pid, SIGTERM);
    finishChild(weston.child, 5s);
}

// Why the Wayland tests cannot run here, or "".
std::string withoutWeston()
{
    if (classicSdl())
        return "the classic SDL 1.2 has no Wayland driver";
    if (access(WESTON_BINARY, X_OK) != 0)
        return "weston is not installed";
    return "";
}

TEST(Window, PlaysOnWayland)
{
    if (const std::string why = withoutWeston(); !why.empty())
        GTEST_SKIP() << why;
    Viewer weston;
    ASSERT_NO_FATAL_FAILURE(startWeston(weston, 1));
    Viewer viewer;
    ASSERT_NO_FATAL_FAILURE(startOnWeston(viewer, "frames.png 6"));
    FoundFrame shown;
    ASSERT_TRUE(
        waitFor([&] { return (shown = findFrame(grab(weston.at))).frame >= 0; }, pictureTimeout))
        << "no frame on weston's output";
    EXPECT_EQ(shown.at.width, 10);
    EXPECT_EQ(shown.at.height, 10);
    const Geometry frameAt = {weston.at.x + shown.at.x, weston.at.y + shown.at.y, 10, 10};
    EXPECT_TRUE(
        waitFor([&] { return findFrame(grab(frameAt)).frame != shown.frame; }, pictureTimeout))
        << "it does not play";

    // Weston gives the keyboard to the surface under the pointer.
    XTestFakeMotionEvent(display, -1, frameAt.x + 5, frameAt.y + 5, CurrentTime);
    XFlush(display);
    // Paused is what the program flips: the same frame again and again, which
    // a program slowed by load, showing each frame longer, never flips.
    std::vector<int> paused;
    const auto settled = [&] {
        paused = framesFlipped(viewer, 300ms);
        return paused.size() >= 3 && steps(paused).empty() && paused.front() >= 0;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            pressKey(XK_space);
            if (settled())
                return true;
            // A press read in the middle of the span shows as a step and a
            // pause: see again before undoing it.
            if (settled())
                return true;
            pressKey(XK_space);
            return false;
        },
        pictureTimeout))
        << "Space did not pause";
    pressKey(XK_Right);
    const int frame = (paused.back() + 1) % frameCount;
    EXPECT_TRUE(waitFor(
        [&] {
            const std::vector<int> flipped = framesFlipped(viewer, 100ms);
            return !flipped.empty() && flipped.back() == frame;
        },
        pictureTimeout))
        << "Right did not step to frame " << frame;
    EXPECT_TRUE(waitFor([&] { return findFrame(grab(frameAt)).frame == frame; }, pictureTimeout))
        << "weston does not show frame " << frame;
    const Outcome o = escape(viewer);
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_EQ(o.err, "") << "stripview or the libraries it loads wrote on standard error";
    stopWeston(weston);
}

// SDL 3 takes Wayland wherever a compositor is reachable, DISPLAY set or
// not, as on a KDE Wayland desktop (in a GNOME one the program asks for X11
// first); SDL 2 took X11. On SDL 3 the
// window must open there, and a window refused must say more than nothing.
TEST(Window, OnSdl3WaylandWithBothDisplaysSet)
{
    if (const std::string why = withoutWeston(); !why.empty())
        GTEST_SKIP() << why;
    if (loadedSdlStack() != SdlStack::compatOnSdl3)
        GTEST_SKIP() << "SDL 2 takes X11 when DISPLAY is set too";
    Viewer weston;
    ASSERT_NO_FATAL_FAILURE(startWeston(weston, 1));
    const std::vector<std::string> env = {
        "WAYLAND_DISPLAY=stripview-test", "XDG_RUNTIME_DIR=" + westonRuntime(),
        "DISPLAY=" + displayName, "ASAN_OPTIONS=detect_leaks=0", softwareOpenGl};
    Viewer viewer;
    viewer.child =
        startChild(STRIPVIEW_BINARY, {STRIPVIEW_BINARY, writeConfig("frames.png 6")},
                   FIXTURES_DIR "/e2e", env, {"SDL_VIDEODRIVER", "XDG_CURRENT_DESKTOP"}, withProbe);
    ASSERT_TRUE(waitUntilFlipping(viewer.child, 10000ms))
        << "not playing: " << finishChild(viewer.child, 1s).err;
    FoundFrame shown;
    ASSERT_TRUE(
        waitFor([&] { return (shown = findFrame(grab(weston.at))).frame >= 0; }, pictureTimeout))
        << "no frame on weston's output";
    EXPECT_EQ(findWindowOf("stripview"), 0u) << "an X11 window";
    // Weston gives the keyboard to the surface under the pointer.
    XTestFakeMotionEvent(display, -1, weston.at.x + shown.at.x + 5, weston.at.y + shown.at.y + 5,
                         CurrentTime);
    XFlush(display);
    EXPECT_EQ(escape(viewer).exitStatus, 0);

    // SDL 3's Wayland driver cannot make the window's surface without a GPU
    // renderer, which this forbids, and says nothing when it fails.
    Viewer refused;
    std::vector<std::string> forbidding = env;
    forbidding.emplace_back("SDL_FRAMEBUFFER_ACCELERATION=0");
    refused.child =
        startChild(STRIPVIEW_BINARY, {STRIPVIEW_BINARY, writeConfig("frames.png 6")},
                   FIXTURES_DIR "/e2e", forbidding, {"SDL_VIDEODRIVER", "XDG_CURRENT_DESKTOP"});
    const Outcome o = finishChild(refused.child, deadline);
    EXPECT_EQ(o.exitStatus, 1);
    EXPECT_EQ(o.err.rfind("ERROR: Cannot open a 10x10 window: ", 0), 0u) << o.err;
    EXPECT_EQ(o.err.find(": !"), std::string::npos) << o.err;
    stopWeston(weston);
}

// "" when a reading of an output at scale 2 shows a frame of blend.png as
// 2 x 2 blocks of its pixels, else why not. The coloured part of each frame
// is 8 x 12 pixels: 16 x 24 at scale 2.
std::string notDoubled(const Grab &shot)
{
    const Rgba coloured[] = {{200, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 100, 255}};
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (std::none_of(std::begin(coloured), std::end(coloured),
                             [&](const Rgba &c) { return nearColour(shot.at(x, y), c); }))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    const int width = right - left + 1, height = bottom - top + 1;
    if (width != 16 || height != 24)
        return "the frame's colours cover " + std::to_string(width) + " x " +
               std::to_string(height) + " pixels";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!nearColour(shot.at(left + x, top + y), shot.at(left + x / 2 * 2, top + y / 2 * 2),
                            0))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") of the frame differs from its 2 x 2 block";
        }
    }
    return "";
}

// On an output of scale 2 (a HiDPI screen) the picture is shown twice as
// large: each of the frame's pixels a 2 x 2 block of its own colour.
TEST(Window, WholePixelsOnAWaylandOutputOfScale2)
{
    if (const std::string why = withoutWeston(); !why.empty())
        GTEST_SKIP() << why;
    Viewer weston;
    ASSERT_NO_FATAL_FAILURE(startWeston(weston, 2));
    Viewer viewer;
    ASSERT_NO_FATAL_FAILURE(startOnWeston(viewer, "blend.png 2"));

    EXPECT_EQ(waitUntilRight([&] { return notDoubled(grab(weston.at)); }), "");
    EXPECT_EQ(escape(viewer).exitStatus, 0);
    stopWeston(weston);
}

// A variable for the environment of what a test starts, which what that
// starts in turn inherits, and no other run's processes have: on a shared
// machine another test's X server may have the same display number in a
// root of its own, and what runs for it the same DISPLAY.
std::string runMark()
{
    return "STRIPVIEW_TEST_RUN=" + std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The processes whose environment holds mark and names the display: what
// runs for it, started by this test.
std::vector<std::string> processesOnDisplay(const std::string &name, const std::string &mark)
{
    std::vector<std::string> found;
    const std::string entry = "DISPLAY=" + name;
    for (const auto &process : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = process.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream environ(process.path() / "environ", std::ios::binary);
        std::string variable;
        bool onDisplay = false;
        bool marked = false;
        while (std::getline(environ, variable, '\0')) {
            onDisplay = onDisplay || variable == entry;
            marked = marked || variable == mark;
        }
        if (onDisplay && marked) {
            std::ifstream comm(process.path() / "comm");
            std::string command;
            std::getline(comm, command);
            found.push_back(pid + " " + command);
        }
    }
    return found;
}

// What of this test's is still running for the display two seconds after
// its program ended; each is then sent SIGTERM.
std::vector<std::string> stillRunning(const std::string &name, const std::string &mark)
{
    std::vector<std::string> left;
    waitFor(
        [&] {
            left = processesOnDisplay(name, mark);
            return left.empty();
        },
        2000ms);
    for (const std::string &process : left)
        kill(std::stoi(process), SIGTERM);
    return left;
}

// Started with no session bus named (an ssh -X login, a bare X session),
// the program leaves nothing running once it ends. SDL 2 connects to the
// session bus, and libdbus would autolaunch one for the X display, which
// outlives the program (its parent is init) until the X server ends. An
// autolaunched bus is reused for its display, so the test has an X server
// of its own, and finds the survivors through it.
TEST(Window, LeavesNothingRunning)
{
    if (!std::filesystem::exists("/proc/self/environ"))
        GTEST_SKIP() << "no /proc/PID/environ to find the processes by";
    ASSERT_EQ(access("/usr/bin/dbus-launch", X_OK), 0)
        << "dbus-launch (package dbus-x11) autolaunches a bus: without it nothing is shown";
    const PrivateDisplay own;
    ASSERT_NE(own.name, "") << "Xvfb did not start";
    const std::string mark = runMark();
    Viewer viewer;
    viewer.child =
        startChild(STRIPVIEW_BINARY, {STRIPVIEW_BINARY, writeConfig("frames.png 6")},
                   FIXTURES_DIR "/e2e", {"DISPLAY=" + own.name, "SDL_VIDEODRIVER=x11", mark},
                   {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}, withProbe);
    launchStarted(viewer);
    EXPECT_EQ(escape(viewer).exitStatus, 0);
    const std::vector<std::string> left = stillRunning(own.name, mark);
    EXPECT_TRUE(left.empty()) << "still running after the program ended: "
                              << testing::PrintToString(left);
}

// The test programs that start SDL in their own process (the unit tests of
// the canvas and of playback, on the dummy driver) leave nothing running for
// the display DISPLAY names when no session bus is named, as when someone
// runs them from a desktop terminal or an ssh -X login. One test, in a
// process of its own as CTest runs each: across several SDL_Init and
// SDL_Quit in one process SDL 2 loses a few hundred bytes, which the
// sanitizer build would report.
TEST(Window, TestsLeaveNothingRunning)
{
#ifndef UNIT_TESTS_BINARY
    GTEST_SKIP() << "the unit tests are not built against a program given to start";
#else
    if (!std::filesystem::exists("/proc/self/environ"))
        GTEST_SKIP() << "no /proc/PID/environ to find the processes by";
    ASSERT_EQ(access("/usr/bin/dbus-launch", X_OK), 0)
        << "dbus-launch (package dbus-x11) autolaunches a bus: without it nothing is shown";
    const PrivateDisplay own;
    ASSERT_NE(own.name, "") << "Xvfb did not start";
    const std::string mark = runMark();
    Child tests = startChild(UNIT_TESTS_BINARY,
                             {UNIT_TESTS_BINARY, "--gtest_filter=Playback.OneBatchEndingInEscape"},
                             ".", {"DISPLAY=" + own.name, "SDL_VIDEODRIVER=dummy", mark},
                             {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}, Launch{});
    const Outcome o = finishChild(tests, 60s);
    EXPECT_EQ(o.exitStatus, 0) << o.out << o.err;
    const std::vector<std::string> left = stillRunning(own.name, mark);
    EXPECT_TRUE(left.empty()) << "still running after the tests ended: "
                              << testing::PrintToString(left);
#endif
}

const testing::Environment *const xServer = testing::AddGlobalTestEnvironment(new XServer);

} // namespace
