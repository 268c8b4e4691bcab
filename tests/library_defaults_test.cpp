/*
 * Checks, table by table, how the settings for SDL and libdbus are chosen from what the user set,
 * the SDL stack and the display system. The first test works on the real process environment, so
 * it saves the variables it touches and puts them back; the later ones hand their inputs over as
 * arguments or in a StartupFacts and look at what is returned. In the tables a null pointer stands
 * for a variable that is absent, which is kept apart from one set to an empty string. Failed
 * expectations print the case and let the loop go on, so one run shows all the cases that differ.
 */
#include "desktop_scale.h"
#include "error_stream.h"
#include "library_defaults.h"
#include "test_surfaces.h"
#include "xsettings_block.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// The variables the program sets for its libraries before SDL starts, from
// what the user set. A session bus the user named, or one at the runtime
// folder's standard place, is left to libdbus; with neither it would
// autolaunch one, so it is told there is none.
TEST(LibraryDefaults, KeepWhatTheUserSet)
{
    const std::string runtime = makeTempDir();
    const std::string withBus = runtime + "/with-bus", withFile = runtime + "/with-file";
    mkdir(withBus.c_str(), 0700);
    mkdir(withFile.c_str(), 0700);
    // A plain file with the bus's name: only a socket at that place counts as a bus, so this
    // folder must give "disabled:" just as a missing one does.
    writeFile(withFile + "/bus", "");
    // Nothing listens or connects here. The bind below is enough, as it makes a socket appear in
    // the folder under the name "bus".
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/bus", withBus.c_str());
    // An assertion leaves the test at once, so this one stands before the environment is changed
    // and there is nothing to restore if it fails.
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    const char *const unset = nullptr;
    // A null busAfter means that the bus variable must still be absent after the call: with a
    // socket in the runtime folder nothing is set, and libdbus finds the bus itself. An empty
    // address counts as none and is replaced.
    const struct {
        const char *name;
        const char *bus, *runtimeDir, *scaleMethod; // as the user set them
        const char *busAfter, *scaleMethodAfter;
    } cases[] = {
        {"nothing set", unset, unset, unset, "disabled:", "nearest"},
        {"a bus named", "unix:path=/run/user/1000/bus", unset, unset,
         "unix:path=/run/user/1000/bus", "nearest"},
        {"an empty bus address", "", unset, unset, "disabled:", "nearest"},
        {"a bus in the runtime folder", unset, withBus.c_str(), unset, unset, "nearest"},
        {"a file named bus there", unset, withFile.c_str(), unset, "disabled:", "nearest"},
        {"a runtime folder that is not there", unset, "/nonexistent", unset,
         "disabled:", "nearest"},
        {"a scale method named", unset, unset, "linear", "disabled:", "linear"},
    };
    // The order matters: the code below uses index 0 for the bus, 1 for the runtime folder and 2
    // for the scale method.
    const char *const variables[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                                     "SDL12COMPAT_SCALE_METHOD"};
    // The values are copied, as the pointer getenv gives may not outlive a later setenv or
    // unsetenv. wasSet remembers what the copy cannot tell: whether an empty string was an empty
    // variable or none.
    std::string saved[3];
    bool wasSet[3];
    for (int i = 0; i < 3; ++i) {
        const char *value = std::getenv(variables[i]);
        wasSet[i] = value != nullptr;
        saved[i] = value ? value : "";
    }
    // Null removes the variable instead of leaving it alone, so that a value from the case before
    // cannot linger.
    const auto put = [](const char *variable, const char *value) {
        if (value)
            setenv(variable, value, 1);
        else
            unsetenv(variable);
    };
    // Absent reads as "(unset)" and empty as "", so an expectation can tell the two apart.
    const auto read = [](const char *variable) -> std::string {
        const char *value = std::getenv(variable);
        return value ? value : "(unset)";
    };
    // All three variables are put anew for each case because setLibraryDefaults writes to the same
    // environment. Without that, the "disabled:" left by the first case would look like an address
    // the user had named.
    for (const auto &c : cases) {
        put(variables[0], c.bus);
        put(variables[1], c.runtimeDir);
        put(variables[2], c.scaleMethod);
        setLibraryDefaults();
        EXPECT_EQ(read(variables[0]), c.busAfter ? c.busAfter : "(unset)") << c.name;
        EXPECT_EQ(read(variables[2]), c.scaleMethodAfter) << c.name;
    }
    // A variable that was absent is removed again, not set to the empty copy kept for it.
    for (int i = 0; i < 3; ++i)
        put(variables[i], wasSet[i] ? saved[i].c_str() : nullptr);
    close(listening);
    removeTempDir(runtime);
}

// Where SDL is expected to open the window, from the stack and what the user set.
TEST(LibraryDefaults, ExpectedVideoTarget)
{
    using S = SdlStack;
    using V = VideoTarget;
    // With no driver named, or an empty name, the stack and the display systems present decide. A
    // named driver wins over both: "wayland,x11" expects Wayland even where only X11 is there. The
    // first name of a list counts, in any case of letters, so "X11,wayland" gives X11.
    const struct {
        SdlStack stack;
        const char *driver;
        bool display, wayland;
        VideoTarget expected;
    } cases[] = {
        {S::compatOnSdl3, nullptr, true, true, V::wayland}, // SDL 3 prefers Wayland
        {S::compatOnSdl2, nullptr, true, true, V::x11},     // SDL 2 prefers X11
        {S::classic, nullptr, true, true, V::x11},
        {S::compatOnSdl3, nullptr, true, false, V::x11},
        {S::compatOnSdl3, "", true, false, V::x11},
        {S::compatOnSdl2, nullptr, false, true, V::wayland},
        {S::classic, nullptr, false, true, V::other}, // no Wayland driver
        {S::compatOnSdl3, nullptr, false, false, V::other},
        {S::compatOnSdl3, "x11", true, true, V::x11},
        {S::compatOnSdl3, "X11,wayland", true, true, V::x11},
        {S::compatOnSdl2, "wayland", true, true, V::wayland},
        {S::compatOnSdl3, "wayland,x11", true, false, V::wayland},
        {S::compatOnSdl3, "dummy", true, true, V::other},
        {S::classic, "caca", true, false, V::other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(expectedVideoTarget(c.stack, c.driver, c.display, c.wayland), c.expected)
            << static_cast<int>(c.stack) << " " << (c.driver ? c.driver : "(unset)") << " "
            << c.display << c.wayland;
}

// Only a KDE session on Wayland over SDL 2 asks for Wayland first: SDL 3
// takes it there already, the classic SDL 1.2 has no Wayland driver.
TEST(LibraryDefaults, PreferredVideoDrivers)
{
    using S = SdlStack;
    // The desktop is a list parted by colons, and an entry must match whole, in any case of
    // letters: "ubuntu:KDE" counts as KDE, "KDEX" and "X-KDE" do not. A null expected means no
    // preference is given, as wherever one of the two display systems is missing. With both
    // present, SDL 3 gets a list for every desktop here, even an unset one: X11 first for GNOME,
    // Wayland first for the others.
    const struct {
        SdlStack stack;
        const char *desktop;
        bool display, wayland;
        const char *expected;
    } cases[] = {
        {S::compatOnSdl2, "KDE", true, true, "wayland,x11"},
        {S::compatOnSdl2, "kde", true, true, "wayland,x11"},
        {S::compatOnSdl2, "ubuntu:KDE", true, true, "wayland,x11"},
        {S::compatOnSdl2, "KDE:other", true, true, "wayland,x11"},
        {S::compatOnSdl2, "GNOME", true, true, nullptr},
        {S::compatOnSdl2, "ubuntu:GNOME", true, true, nullptr},
        {S::compatOnSdl2, "KDEX", true, true, nullptr},
        {S::compatOnSdl2, "X-KDE", true, true, nullptr},
        {S::compatOnSdl2, "", true, true, nullptr},
        {S::compatOnSdl2, nullptr, true, true, nullptr},
        {S::compatOnSdl2, "KDE", true, false, nullptr}, // a KDE session on Xorg
        {S::compatOnSdl2, "KDE", false, true, nullptr}, // Wayland alone: SDL 2 takes it
        {S::compatOnSdl3, "KDE", true, true, "wayland,x11"},
        {S::compatOnSdl3, "sway", true, true, "wayland,x11"},
        {S::compatOnSdl3, nullptr, true, true, "wayland,x11"},
        {S::compatOnSdl3, "KDE", false, true, nullptr}, // Wayland alone
        {S::compatOnSdl3, "KDE", true, false, nullptr}, // X11 alone
        {S::classic, "KDE", true, true, nullptr},
        {S::compatOnSdl3, "GNOME", true, true, "x11,wayland"},
        {S::compatOnSdl3, "ubuntu:GNOME", true, true, "x11,wayland"},
        {S::compatOnSdl3, "GNOME-Classic:GNOME", true, true, "x11,wayland"},
        {S::compatOnSdl3, "GNOMEX", true, true, "wayland,x11"},
        {S::compatOnSdl3, "GNOME", true, false, nullptr}, // GNOME on Xorg: SDL 3 takes X11
        {S::compatOnSdl3, "GNOME", false, true, nullptr}, // no Xwayland to take
        {S::classic, "GNOME", true, true, nullptr},
    };
    for (const auto &c : cases) {
        const char *got = preferredVideoDrivers(c.stack, c.desktop, c.display, c.wayland);
        // "(none)" replaces null on both sides, so a missing preference is compared and printed as
        // text.
        EXPECT_STREQ(got ? got : "(none)", c.expected ? c.expected : "(none)")
            << static_cast<int>(c.stack) << " " << (c.desktop ? c.desktop : "(unset)") << " "
            << c.display << c.wayland;
    }
}

// Three settings can ask for OpenGL, and one alone is enough: each case that expects true sets
// just one of them.
TEST(LibraryDefaults, AsksForOpenGl)
{
    // A render driver asks by an OpenGL name anywhere in its list, so "software,OpenGL" does and
    // "vulkan" does not. For acceleration, empty, "0", "false" and "software" decline, in any case
    // of letters, while "1", "true" and "opengl" ask.
    const struct {
        const char *renderDriver, *acceleration, *library;
        bool asked;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},     {"", "", "", false},
        {"software", "0", nullptr, false},      {nullptr, "false", nullptr, false},
        {nullptr, "Software", nullptr, false},  {"opengl", nullptr, nullptr, true},
        {"opengles2", nullptr, nullptr, true},  {"software,OpenGL", nullptr, nullptr, true},
        {"vulkan", nullptr, nullptr, false},    {nullptr, "1", nullptr, true},
        {nullptr, "true", nullptr, true},       {nullptr, "opengl", nullptr, true},
        {nullptr, nullptr, "libGL.so.1", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(asksForOpenGl(c.renderDriver, c.acceleration, c.library), c.asked)
            << (c.renderDriver ? c.renderDriver : "(unset)") << " / "
            << (c.acceleration ? c.acceleration : "(unset)") << " / "
            << (c.library ? c.library : "(unset)");
}

// The defaults that differ by stack and display system: SDL 3's Wayland
// needs its GPU-presented surface allowed; OpenGL stays unloaded on X11
// unless asked for.
TEST(LibraryDefaults, DifferByStackAndDisplay)
{
    using S = SdlStack;
    using V = VideoTarget;
    const char *const unset = nullptr;
    // Null here means the default must be missing from the list, not present with an empty value.
    // "/dev/null" cannot be loaded as a library, which keeps OpenGL out; it is expected only for
    // the compat stacks on X11 when OpenGL was not asked for.
    const struct {
        SdlStack stack;
        VideoTarget target;
        bool openGlAsked;
        const char *acceleration, *openGlLibrary; // expected, or unset
    } cases[] = {
        {S::compatOnSdl3, V::wayland, false, unset, unset},
        {S::compatOnSdl3, V::x11, false, "0", "/dev/null"},
        {S::compatOnSdl3, V::x11, true, "0", unset},
        {S::compatOnSdl2, V::wayland, false, "0", unset},
        {S::compatOnSdl2, V::x11, false, "0", "/dev/null"},
        {S::classic, V::x11, false, "0", unset},
        {S::compatOnSdl3, V::other, false, "0", unset},
    };
    for (const auto &c : cases) {
        // Made afresh for each case, so no fact carries over from the one before.
        StartupFacts facts;
        facts.stack = c.stack;
        facts.target = c.target;
        facts.openGlAsked = c.openGlAsked;
        const std::vector<LibraryDefault> defaults = libraryDefaults(facts);
        // Looks a default up by its name's text; one that is not in the list reads as "(unset)",
        // which the expectations below use for null too.
        const auto value = [&](const std::string &name) -> std::string {
            for (const LibraryDefault &d : defaults)
                if (name == d.name)
                    return d.value;
            return "(unset)";
        };
        const std::string which = std::to_string(static_cast<int>(c.stack)) + " on " +
                                  std::to_string(static_cast<int>(c.target));
        EXPECT_EQ(value("SDL_FRAMEBUFFER_ACCELERATION"),
                  c.acceleration ? c.acceleration : "(unset)")
            << which;
        EXPECT_EQ(value("SDL_OPENGL_LIBRARY"), c.openGlLibrary ? c.openGlLibrary : "(unset)")
            << which;
        EXPECT_EQ(value("SDL_RENDER_DRIVER"), "software") << which;
        // This follows from the stack alone, so it has no column in the table: SDL 3 gets "0" on
        // X11 and on other targets as well as on Wayland.
        EXPECT_EQ(value("SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY"),
                  c.stack == S::compatOnSdl3 ? "0" : "(unset)")
            << which;
    }
}

// The window is enlarged by the desktop's scale for X11 programs only where
// the compat SDL 1.2 draws on X11: the classic one cannot, and Wayland
// scales the window itself.
TEST(LibraryDefaults, EnlargedByTheX11DesktopScale)
{
    using S = SdlStack;
    using V = VideoTarget;
    // A scale of 1 needs no enlarging, and 0, which settingsScale gives when it finds none, is
    // treated the same way: neither puts the variable in the list.
    const struct {
        SdlStack stack;
        VideoTarget target;
        int scale;
        const char *expected;
    } cases[] = {
        {S::compatOnSdl2, V::x11, 2, "2"},         {S::compatOnSdl3, V::x11, 3, "3"},
        {S::compatOnSdl2, V::x11, 1, nullptr},     {S::compatOnSdl2, V::x11, 0, nullptr},
        {S::classic, V::x11, 2, nullptr},          {S::compatOnSdl2, V::wayland, 2, nullptr},
        {S::compatOnSdl3, V::wayland, 2, nullptr},
    };
    for (const auto &c : cases) {
        StartupFacts facts;
        facts.stack = c.stack;
        facts.target = c.target;
        facts.x11Scale = c.scale;
        // Stays as it is when the list has no such entry, which is what a null expected stands
        // for.
        std::string found = "(unset)";
        for (const LibraryDefault &d : libraryDefaults(facts))
            if (std::string(d.name) == "SDL12COMPAT_WINDOW_SCALING")
                found = d.value;
        EXPECT_EQ(found, c.expected ? c.expected : "(unset)")
            << static_cast<int>(c.stack) << " on " << static_cast<int>(c.target) << " at "
            << c.scale;
    }
}

// settingsScale looks through an XSETTINGS block for the integer Gdk/WindowScalingFactor. It gives
// 0 for everything it cannot use: a missing setting, another type, a value out of range or a
// malformed block.
TEST(LibraryDefaults, ScaleFromXSettings)
{
    // Each line gives a type (i integer, s string, c colour), a name and a value. The scale comes
    // fourth, so it is found only if the string, the integer and the colour before it, which
    // differ in length, are stepped over exactly.
    const std::vector<std::string> gnome = {
        "s Net/ThemeName Adwaita",
        "i Xft/DPI 196608",
        "c Gtk/Color",
        "i Gdk/WindowScalingFactor 2",
        "s Gtk/FontName Cantarell 11",
    };
    // In the raw blocks the first byte is the byte order, 0 for little-endian and 1 for
    // big-endian, so 2 is neither. The header takes 12 bytes, and the block of 8 ends before its
    // count of settings.
    const struct {
        const char *name;
        std::vector<unsigned char> block;
        int scale;
    } cases[] = {
        {"GNOME at 2, little-endian", settingsBlock(false, gnome), 2},
        {"GNOME at 2, big-endian", settingsBlock(true, gnome), 2},
        {"first of the settings", settingsBlock(false, {"i Gdk/WindowScalingFactor 3"}), 3},
        {"at 1", settingsBlock(false, {"i Gdk/WindowScalingFactor 1"}), 1},
        {"none given", settingsBlock(false, {"i Xft/DPI 196608", "s Net/ThemeName Adwaita"}), 0},
        {"no settings at all", settingsBlock(false, {}), 0},
        {"0", settingsBlock(false, {"i Gdk/WindowScalingFactor 0"}), 0},
        {"negative", settingsBlock(false, {"i Gdk/WindowScalingFactor -2"}), 0},
        {"past the largest", settingsBlock(false, {"i Gdk/WindowScalingFactor 9"}), 0},
        {"a string of that name", settingsBlock(false, {"s Gdk/WindowScalingFactor 2"}), 0},
        {"a longer name", settingsBlock(false, {"i Gdk/WindowScalingFactorX 2"}), 0},
        {"an unknown byte order", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"too short for its header", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(settingsScale(c.block.data(), c.block.size()), c.scale) << c.name;

    // Cut anywhere, or with a count or a length that claims more than there
    // is, the block gives no scale and is never read past its end.
    const std::vector<unsigned char> whole = settingsBlock(false, gnome);
    // Both answers are right, depending on the cut: 2 once the scale's setting is whole and only
    // the font name after it is damaged, 0 before that. Size 0 tries the empty block.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        // A copy of its own, rather than the whole block with a smaller size, so the bytes past
        // the cut are not there to be read.
        const std::vector<unsigned char> cut(whole.begin(), whole.begin() + size);
        const int scale = settingsScale(cut.data(), cut.size());
        EXPECT_TRUE(scale == 0 || scale == 2) << "cut at " << size;
    }
    std::vector<unsigned char> lying = whole;
    // Byte 8 is the low byte of the little-endian count, which goes from 5 to 200. The scale is
    // still found, as it comes before the settings run out.
    lying[8] = 200; // settings that are not there, after the real ones
    EXPECT_EQ(settingsScale(lying.data(), lying.size()), 2);
    lying = settingsBlock(false, {"s Net/ThemeName Adwaita", "i Gdk/WindowScalingFactor 2"});
    // The offset is 12 for the header, 4 for the type, a pad byte and the name's length, 16 for
    // the 13 letters of "Net/ThemeName" padded to a multiple of 4, and 4 for the setting's serial.
    // That is byte 36, the low byte of the value's length, which goes from 7 to 255. The scale
    // lies behind this string, so it can no longer be reached.
    lying[12 + 4 + 16 + 4] = 0xff; // the theme name's length, far past the end
    EXPECT_EQ(settingsScale(lying.data(), lying.size()), 0);
    // An empty block may come with a null pointer.
    EXPECT_EQ(settingsScale(nullptr, 0), 0);
}

// libwayland's line about a missing runtime folder, written as SDL looks for
// a compositor by itself, is dropped from what SDL's start-up wrote, whole
// lines only, unless Wayland was asked for; every other line is kept.
TEST(HeldLines, WithoutStrayLines)
{
    // Each of these ends with its line feed, so joining them gives whole lines.
    const std::string stray = "error: XDG_RUNTIME_DIR is invalid or not set in the environment.\n";
    const std::string older = "error: XDG_RUNTIME_DIR not set in the environment.\n";
    const std::string other = "XIO:  fatal IO error 11 on X server \":0\"\n";
    // The kept lines stay in their order. A stray line counts even without a line feed if it is
    // the last, but not when other text stands before it on the same line, as after "x ".
    const struct {
        const char *name;
        std::string held;
        bool waylandAsked;
        std::string kept;
    } cases[] = {
        {"nothing held", "", false, ""},
        {"the line alone", stray, false, ""},
        {"libwayland's older line", older, false, ""},
        {"between others", other + stray + other, false, other + other},
        {"twice, the last without its line end", stray + other + stray.substr(0, stray.size() - 1),
         false, other},
        {"Wayland asked for", other + stray, true, other + stray},
        {"within another line", "x " + stray, false, "x " + stray},
        {"other lines alone", other, false, other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(withoutStrayLines(c.held, c.waylandAsked), c.kept) << c.name;
}

} // namespace
