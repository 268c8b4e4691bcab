// The viewer on GNOME's compositor as Debian sets a session up: mutter
// headless with a virtual monitor, X11 programs on its Xwayland, the scale
// published by gnome-settings-daemon's XSETTINGS, XDG_CURRENT_DESKTOP=GNOME
// (which turns on the features mutter-common sets for GNOME sessions), at
// scales 1 and 2 and under each setting of those features. The session's
// bus, settings and runtime folder are the test's own, never the user's.
#include "window_toolkit.h"

#include "desktop_scale.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A mutter session, and where its X11 programs connect.
struct Gnome {
    Child mutter;
    std::string display, authority, wayland, runtime;
    std::string running; // the session ends once this file is gone
    ~Gnome()
    {
        std::filesystem::remove(running);
        if (mutter.pid > 0 && !finishChild(mutter, 10s).finished)
            ADD_FAILURE() << "mutter did not end with its session";
    }
};

// Inside the session: says where it is, sets the scale, starts the settings
// daemon, and ends it once the test removes its file (within two minutes).
const char *const sessionScript = R"(set -e
gdctl set --logical-monitor --primary --monitor Meta-0 --scale "$2"
"$3" >/dev/null 2>&1 &
settings=$!
printf '%s\n%s\n%s\n' "$DISPLAY" "$XAUTHORITY" "$WAYLAND_DISPLAY" >"$1.part"
mv "$1.part" "$1"
i=0
while [ -e "$1" ] && [ $i -lt 600 ]; do sleep 0.2; i=$((i + 1)); done
kill $settings
)";

// Starts mutter at scale with the experimental features given (null: the
// session's defaults); "" once its Xwayland is up, else why not.
std::string startGnome(Gnome &gnome, const std::string &name, int scale, const char *features)
{
    const std::string dir = workDir + "/" + name;
    gnome.runtime = dir + "/runtime";
    std::filesystem::create_directories(dir + "/config/glib-2.0/settings");
    mkdir(gnome.runtime.c_str(), 0700);
    if (features)
        std::ofstream(dir + "/config/glib-2.0/settings/keyfile")
            << "[org/gnome/mutter]\nexperimental-features=" << features << "\n";
    // Xwayland puts its socket there, and mutter wants it to exist.
    if (mkdir("/tmp/.X11-unix", 01777) == 0)
        chmod("/tmp/.X11-unix", 01777);
    const std::string where = dir + "/where";
    gnome.running = where;
    gnome.mutter = startChild(
        DBUS_RUN_SESSION_BINARY,
        {"dbus-run-session", "--", MUTTER_BINARY, "--headless", "--wayland", "--virtual-monitor",
         "1920x1200", "--", "sh", "-c", sessionScript, "sh", where, std::to_string(scale),
         GSD_XSETTINGS_BINARY},
        dir,
        {"XDG_RUNTIME_DIR=" + gnome.runtime, "XDG_CONFIG_HOME=" + dir + "/config",
         "XDG_DATA_HOME=" + dir + "/data", "XDG_STATE_HOME=" + dir + "/state",
         "GSETTINGS_BACKEND=keyfile", "XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=wayland"},
        {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"});
    if (!waitFor([&] { return std::filesystem::exists(where) || !stillRunning(gnome.mutter); },
                 30s) ||
        !stillRunning(gnome.mutter))
        return "mutter did not start: " + finishChild(gnome.mutter, 1s).err;
    std::ifstream in(where);
    std::getline(in, gnome.display);
    std::getline(in, gnome.authority);
    std::getline(in, gnome.wayland);
    return gnome.display.empty() ? "mutter named no X display" : "";
}

// The scale the XSETTINGS manager of the display asks X11 programs for (1
// where its settings name none); 0 while it has published none.
int publishedScale()
{
    const Window manager = XGetSelectionOwner(display, atom("_XSETTINGS_S0"));
    if (manager == 0)
        return 0;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char *data = nullptr;
    int scale = 0;
    if (XGetWindowProperty(display, manager, atom("_XSETTINGS_SETTINGS"), 0, 65536, False,
                           AnyPropertyType, &type, &format, &items, &left, &data) == Success &&
        data && items > 0) {
        scale = settingsScale(data, items);
        scale = scale ? scale : 1;
    }
    if (data)
        XFree(data);
    return scale;
}

// In a GNOME session on Wayland the program draws on X11, by default, over
// SDL 2 and SDL 3 alike: one frame in the desktop's units, each of its
// pixels a whole block of the screen's, the keys working. mutter draws
// Xwayland's windows 1:1 (its xwayland-native-scaling, on in GNOME's
// sessions) or enlarges them itself (scale-monitor-framebuffer alone), and
// the desktop asks X11 programs for its scale, or for 1, accordingly.
TEST(Gnome, OneFrameInWholeBlocksAtEachScale)
{
    for (const char *program : {MUTTER_BINARY, GDCTL_BINARY, GSD_XSETTINGS_BINARY,
                                DBUS_RUN_SESSION_BINARY, XWAYLAND_BINARY})
        if (access(program, X_OK) != 0)
            GTEST_SKIP() << program << " is not installed";
    if (classicSdl())
        GTEST_SKIP() << "the classic SDL 1.2 cannot enlarge the window";
    // With GNOME's settings the desktop asks X11 programs for its scale. With
    // scale-monitor-framebuffer alone mutter 48 enlarges them itself and the
    // desktop asks for 1; mutter 50 has neither setting, and always asks.
    const struct {
        const char *name;
        const char *features; // null: as GNOME's session sets them
        int scale;
    } cases[] = {
        {"GNOME's defaults", nullptr, 2},
        {"GNOME's defaults", nullptr, 1},
        {"scale-monitor-framebuffer alone", "['scale-monitor-framebuffer']", 2},
        {"scale-monitor-framebuffer alone", "['scale-monitor-framebuffer']", 1},
        {"neither feature", "@as []", 2},
        {"neither feature", "@as []", 1},
    };
    int session = 0;
    for (const auto &c : cases) {
        const std::string label = std::string(c.name) + " at scale " + std::to_string(c.scale);
        Gnome gnome;
        const std::string failed =
            startGnome(gnome, "gnome-" + std::to_string(session++), c.scale, c.features);
        ASSERT_EQ(failed, "") << label;
        // Xlib finds the session's key there as it connects.
        setenv("XAUTHORITY", gnome.authority.c_str(), 1);
        const PrivateDisplay on(gnome.display);
        unsetenv("XAUTHORITY");
        ASSERT_NE(on.name, "") << label << ": cannot connect to " << gnome.display;
        int asked = 0;
        ASSERT_TRUE(waitFor([&] { return (asked = publishedScale()) > 0; }, 10s))
            << label << ": no XSETTINGS manager";
        if (!c.features) {
            EXPECT_EQ(asked, c.scale) << label << ": the scale the desktop asks X11 programs for";
        }

        Viewer viewer;
        viewer.child = startChild(
            STRIPVIEW_BINARY, {STRIPVIEW_BINARY, writeConfig("blend.png 2")}, FIXTURES_DIR "/e2e",
            {"DISPLAY=" + gnome.display, "XAUTHORITY=" + gnome.authority,
             "WAYLAND_DISPLAY=" + gnome.wayland, "XDG_RUNTIME_DIR=" + gnome.runtime,
             "XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=wayland"},
            {"SDL_VIDEODRIVER", "SDL12COMPAT_WINDOW_SCALING", "DBUS_SESSION_BUS_ADDRESS"},
            withProbe);
        launchStarted(viewer, false); // mutter gives a new window the keyboard
        ASSERT_NE(viewer.window, 0u) << label << ": no X11 window";
        // The frame's pixels as X11 pixels: the scale the desktop asks for.
        const int blocks = asked;
        EXPECT_EQ(viewer.at.width, 20 * blocks) << label;
        EXPECT_EQ(viewer.at.height, 12 * blocks) << label;
        const auto scaled = [blocks](int frame, Shown shown) {
            return enlarged(blendFrame(frame, shown), blocks);
        };
        const auto shoot = [&] { return grabWindow(viewer.window); };
        pressKey(XK_space);
        const int frame = pausedBlendFrame(shoot, [&](int f) { return scaled(f, Shown::black); });
        EXPECT_GE(frame, 0) << label << ", Space: " << compare(shoot(), scaled(0, Shown::black));
        if (frame >= 0) {
            pressKey(XK_Right);
            EXPECT_EQ(
                waitUntilRight([&] { return compare(shoot(), scaled(1 - frame, Shown::black)); }),
                "")
                << label << ", Right";
            pressKey(XK_2);
            EXPECT_EQ(
                waitUntilRight([&] { return compare(shoot(), scaled(1 - frame, Shown::white)); }),
                "")
                << label << ", 2";
        }
        const Outcome o = escape(viewer);
        EXPECT_EQ(o.exitStatus, 0) << label << ", Escape: " << o.err;
        EXPECT_EQ(o.err, "") << label;
    }
}

} // namespace
