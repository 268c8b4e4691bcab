// The program's start-up failures and its ends, through the real binary.
#include "child_process.h"
#include "library_defaults.h"
#include "test_surfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::chrono::seconds deadline{20};
// Less than one frame drawn as text by the classic SDL's text-mode driver.
constexpr std::size_t textFrameBytes = 1024;

// dummy: SDL's dummy driver, named. x11: no display, x11 named. unset: no
// display and no driver named, as over ssh without X forwarding.
// unreachable: DISPLAY names a display that is not there (a dropped ssh -X).
enum class Display { dummy, x11, unset, unreachable };

// A local X display that surely is not there, for as long as the test
// program runs: a number whose sockets are absent and whose lock file this
// process holds, so that no X server takes it meanwhile (a server skips a
// number whose lock names a live process). "unix:" keeps Xlib off TCP.
std::string absentDisplay()
{
    static std::string lock;
    static const std::string name = [] {
        std::ifstream sockets("/proc/net/unix");
        const std::string listed((std::istreambuf_iterator<char>(sockets)),
                                 std::istreambuf_iterator<char>());
        for (int number = 64000; number < 65536; ++number) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (access(socket.c_str(), F_OK) == 0 ||
                listed.find(socket + "\n") != std::string::npos)
                continue;
            const std::string file = "/tmp/.X" + std::to_string(number) + "-lock";
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
            if (fd < 0)
                continue;
            char pid[16];
            const int n = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
            const bool written = n > 0 && write(fd, pid, static_cast<std::size_t>(n)) == n;
            close(fd);
            if (!written) {
                unlink(file.c_str());
                continue;
            }
            lock = file;
            std::atexit([] { unlink(lock.c_str()); });
            return "unix:" + std::to_string(number);
        }
        throw std::runtime_error("no display number from 64000 up is free");
    }();
    return name;
}

// Starts stripview in dir.
Child start(const std::string &dir, const std::vector<std::string> &argv, Display display,
            const std::string &program = STRIPVIEW_BINARY, const Launch &launch = withProbe)
{
    std::vector<std::string> set = {"SDL_VIDEODRIVER=dummy"};
    std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    if (display == Display::x11)
        set = {"SDL_VIDEODRIVER=x11"};
    if (display == Display::unset || display == Display::unreachable) {
        // A runtime folder of its own, as a login gives one: without it
        // libwayland writes a line of its own (see the README).
        set = {"XDG_RUNTIME_DIR=" + dir + "/runtime"};
        // No terminal either, as in a cron job.
        unset.insert(unset.end(), {"SDL_VIDEODRIVER", "TERM"});
    }
    if (display == Display::unreachable)
        set.emplace_back("DISPLAY=" + absentDisplay());
    return startChild(program, argv, dir, set, unset, launch);
}

// strip.bmp in dir: 3 frames of 4 x 4 in a 12-pixel-wide strip.
void writeStrip(const std::string &dir)
{
    SDL_Surface *strip = makeStrip(12, 4, [](int x, int) { return Rgba{x * 20, 0, 0, 255}; });
    SDL_SaveBMP(strip, (dir + "/strip.bmp").c_str());
    SDL_FreeSurface(strip);
}

Outcome finish(Child &child)
{
    return finishChild(child, deadline);
}

class Startup : public testing::TestWithParam<Display> {
protected:
    static void SetUpTestSuite()
    {
        dir = makeTempDir();
        writeStrip(dir);
        mkdir((dir + "/folder").c_str(), 0755);
        mkdir((dir + "/runtime").c_str(), 0700);
    }
    static void TearDownTestSuite() { removeTempDir(dir); }
    Outcome run(const std::vector<std::string> &argv)
    {
        Child child = start(dir, argv, GetParam());
        Outcome outcome = finish(child);
        RecordProperty("seconds", std::to_string(outcome.seconds));
        return outcome;
    }
    // Writes a configuration file into the test folder and gives its name.
    static std::string config(const std::string &name, const std::string &content)
    {
        writeFile(dir + "/" + name, content);
        return name;
    }
    static std::string dir;
};
std::string Startup::dir;

struct FailureCase {
    const char *name;
    std::vector<std::string> argv; // "@" stands for the binary's path
    std::string config;            // written as bad.cfg when not empty
    std::string message;
};

const std::string longPath(4096, 'p');
const std::string rangeNote = "': expected a whole number from 1 to 12!\n";

const FailureCase failures[] = {
    {"no argument", {"@"}, "", "USAGE: @ config-file\n"},
    {"program name as received", {"viewer"}, "", "USAGE: viewer config-file\n"},
    {"no program name", {}, "", "USAGE: stripview config-file\n"},
    {"missing config",
     {"@", "no/such.cfg"},
     "",
     "ERROR: Cannot locate config file 'no/such.cfg'!\n"},
    {"only the first argument counts",
     {"@", "none.cfg", "bad.cfg"},
     "strip.bmp 3",
     "ERROR: Cannot locate config file 'none.cfg'!\n"},
    {"config is a folder", {"@", "folder"}, "", "ERROR: Cannot locate config file 'folder'!\n"},
    {"missing image",
     {"@", "bad.cfg", "more", "args"},
     "nosuch.png 3",
     "ERROR: Cannot locate image 'nosuch.png'!\n"},
    {"empty config", {"@", "bad.cfg"}, " ", "ERROR: Cannot locate image ''!\n"},
    // A byte-order mark that starts the file is skipped (see
    // ByteOrderMarkedConfigPlays); after white space it belongs to the path.
    {"byte-order mark after a blank",
     {"@", "bad.cfg"},
     " \xEF\xBB\xBFstrip.bmp 3",
     "ERROR: Cannot locate image '\\xEF\\xBB\\xBFstrip.bmp'!\n"},
    {"UTF-16, as Notepad's Unicode",
     {"@", "bad.cfg"},
     std::string("\xFF\xFEs\0t\0r\0 \0"
                 "3\0",
                 12),
     "ERROR: Cannot locate image '\\xFF\\xFEs\\x00t\\x00r\\x00'!\n"},
    {"text that reorders itself in the image path",
     {"@", "bad.cfg"},
     "evil\xE2\x80\xAEgnp.exe 3",
     "ERROR: Cannot locate image 'evil\\xE2\\x80\\xAEgnp.exe'!\n"},
    {"a C1 control in the config path",
     {"@", "a\xC2\x9B"
           "31mb.cfg"},
     "",
     "ERROR: Cannot locate config file 'a\\xC2\\x9B31mb.cfg'!\n"},
    {"image is a folder", {"@", "bad.cfg"}, "folder 3", "ERROR: Cannot locate image 'folder'!\n"},
    {"NUL in the image path",
     {"@", "bad.cfg"},
     std::string("strip.bmp\0x 3", 13),
     "ERROR: Cannot locate image 'strip.bmp\\x00x'!\n"},
    {"terminal escapes in the image path",
     {"@", "bad.cfg"},
     "\x1B]0;owned\x07\x1B[2J 3",
     "ERROR: Cannot locate image '\\x1B]0;owned\\x07\\x1B[2J'!\n"},
    {"terminal escapes in the count",
     {"@", "bad.cfg"},
     "strip.bmp 99\x1B[2J",
     "ERROR: Invalid frame count '99\\x1B[2J' in config file 'bad.cfg" + rangeNote},
    {"terminal escapes in the config path",
     {"@", "\x1B[2J.cfg"},
     "",
     "ERROR: Cannot locate config file '\\x1B[2J.cfg'!\n"},
    {"path too long",
     {"@", "bad.cfg"},
     longPath + " 3",
     "ERROR: Field longer than 4095 bytes in config file 'bad.cfg'!\n"},
    {"config is /dev/zero",
     {"@", "/dev/zero"},
     "",
     "ERROR: Field longer than 4095 bytes in config file '/dev/zero'!\n"},
    {"missing count",
     {"@", "bad.cfg"},
     "strip.bmp\n",
     "ERROR: Invalid frame count '' in config file 'bad.cfg" + rangeNote},
    {"count not a number",
     {"@", "bad.cfg"},
     "strip.bmp many",
     "ERROR: Invalid frame count 'many' in config file 'bad.cfg" + rangeNote},
    {"count zero",
     {"@", "bad.cfg"},
     "strip.bmp\r\n0\r\n",
     "ERROR: Invalid frame count '0' in config file 'bad.cfg" + rangeNote},
    {"count negative",
     {"@", "bad.cfg"},
     "strip.bmp -3",
     "ERROR: Invalid frame count '-3' in config file 'bad.cfg" + rangeNote},
    {"count wider than the strip",
     {"@", "bad.cfg"},
     "strip.bmp 13abc",
     "ERROR: Invalid frame count '13abc' in config file 'bad.cfg" + rangeNote},
    {"count out of range",
     {"@", "bad.cfg"},
     "strip.bmp 4294967299",
     "ERROR: Invalid frame count '4294967299' in config file 'bad.cfg" + rangeNote},
    // Names in other scripts reach the file system as they are: on Windows
    // main's argv would hold '?' for every letter outside the ANSI code page.
    {"config named in other scripts",
     {"@", "l\xC3\xA9zard \xE8\x9C\xA5.cfg"},
     "",
     "ERROR: Cannot locate image 'no\xC3\xA9\xE4\xB8\xAD.png'!\n"},
    {"missing config named in other scripts",
     {"@", "\xC3\xA9\xE4\xB8\xAD.cfg"},
     "",
     "ERROR: Cannot locate config file '\xC3\xA9\xE4\xB8\xAD.cfg'!\n"},
    {"path relative to the working folder",
     {"@", "folder/inner.cfg"},
     "",
     "ERROR: Invalid frame count '0' in config file 'folder/inner.cfg" + rangeNote},
};

// text with the program's path for each @, or the name the program sees
// itself under.
std::string withBinary(std::string text, const char *binary = STRIPVIEW_BINARY)
{
    for (std::size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, binary);
    return text;
}

// These fail before SDL starts, so the display does not matter: they run
// with none and no driver named, where SDL, had it started, would fail.
class BeforeSdl : public Startup {};

TEST_P(BeforeSdl, FailuresWriteOneLineAndExit1)
{
    config("folder/inner.cfg", "strip.bmp 0");
    config("l\xC3\xA9zard \xE8\x9C\xA5.cfg", "no\xC3\xA9\xE4\xB8\xAD.png 3");
    const char *ownName = nameUnderWine() ? nameUnderWine() : STRIPVIEW_BINARY;
    for (const FailureCase &c : failures) {
        // Started through a wrapper, the program has a name of its own.
        if (nameUnderWine() && (c.argv.empty() || c.argv[0] != "@")) {
            std::cout << "  " << c.name << ": not under Wine, whose program names itself\n";
            continue;
        }
        if (!c.config.empty())
            config("bad.cfg", c.config);
        std::vector<std::string> argv;
        for (const std::string &a : c.argv)
            argv.push_back(withBinary(a));
        const Outcome o = run(argv);
        EXPECT_TRUE(o.finished) << c.name << ": still running after " << o.seconds << " s";
        EXPECT_EQ(o.exitStatus, 1) << c.name;
        EXPECT_EQ(o.err, withBinary(c.message, ownName)) << c.name;
        // Every one of these fails before SDL starts: not even the classic
        // SDL's text-mode fallback has set the terminal up.
        EXPECT_EQ(o.out, "") << c.name;
        std::cout << "  " << c.name << ": " << o.seconds << " s\n";
    }
}

TEST_P(BeforeSdl, ConfigFromAPipe)
{
    const std::string fifo = dir + "/fifo.cfg";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Child child = start(dir, {STRIPVIEW_BINARY, "fifo.cfg"}, GetParam());
    std::thread writer([&] { std::ofstream(fifo) << "strip.bmp\n0\n"; });
    const Outcome o = finish(child);
    writer.join();
    EXPECT_EQ(o.err, "ERROR: Invalid frame count '0' in config file 'fifo.cfg" + rangeNote);
    EXPECT_EQ(o.exitStatus, 1);
}

std::string displayName(const testing::TestParamInfo<Display> &info)
{
    const char *names[] = {"dummy", "noDisplayX11Named", "noDisplayNothingNamed",
                           "unreachableDisplay"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Display, BeforeSdl, testing::Values(Display::unset), displayName);

class Config : public Startup {};

// Windows editors start UTF-8 files with a byte-order mark, and end lines
// with CR LF.
TEST_P(Config, ByteOrderMarkedConfigPlays)
{
    Child child = start(dir, {STRIPVIEW_BINARY, config("bom.cfg", "\xEF\xBB\xBFstrip.bmp 3\r\n")},
                        GetParam());
    EXPECT_TRUE(waitForFlips(child, 1, deadline)) << "it did not play";
    kill(child.pid, SIGTERM);
    const Outcome o = finish(child);
    EXPECT_EQ(o.signal, SIGTERM);
    EXPECT_EQ(o.err, "");
}

INSTANTIATE_TEST_SUITE_P(Display, Config, testing::Values(Display::dummy), displayName);

class Running : public Startup {};

// With no display to reach, the program says so, whichever driver SDL fell
// back to: SDL 2's invisible one or the classic SDL 1.2's text mode.
TEST_P(Running, NoDisplayIsReported)
{
    const Outcome o = run({STRIPVIEW_BINARY, config("good.cfg", "strip.bmp 3")});
    const std::string prefix = "ERROR: Cannot start SDL: ";
    EXPECT_TRUE(o.finished) << "played with no display";
    EXPECT_EQ(o.exitStatus, 1);
    // Not even the classic SDL's text-mode fallback touches the terminal.
    EXPECT_EQ(o.out, "");
    if (GetParam() == Display::unset) {
        EXPECT_EQ(o.err, prefix + "no display: neither DISPLAY nor WAYLAND_DISPLAY is set!\n");
        return;
    }
    if (GetParam() == Display::unreachable) {
        EXPECT_EQ(o.err,
                  prefix + "no display could be reached through DISPLAY or WAYLAND_DISPLAY!\n");
        return;
    }
    EXPECT_EQ(o.err.rfind(prefix, 0), 0u) << o.err;
    EXPECT_GT(o.err.size(), prefix.size() + 2) << "no reason given: " << o.err;
    EXPECT_EQ(o.err.substr(o.err.size() - 2), "!\n");
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "more than one line: " << o.err;
}

INSTANTIATE_TEST_SUITE_P(Display, Running,
                         testing::Values(Display::x11, Display::unset, Display::unreachable),
                         displayName);

// SDL starts while the strip decodes; what its libraries write as it starts
// (libwayland without a runtime folder, here) is held back until the strip
// is known. A strip that fails gives its own line alone, as when SDL started
// only after the decode; a good one lets them through, before SDL's failure,
// but for libwayland's line where no one asked for Wayland: with no Wayland
// display named SDL looks for one by itself, and the line answers nobody.
TEST(HeldBack, SdlsOwnLinesComeOnlyAfterAGoodStrip)
{
    const std::string dir = makeTempDir();
    writeStrip(dir);
    const std::string wayland = "WAYLAND_DISPLAY=stripview-none";
    const std::string stray = "error: XDG_RUNTIME_DIR is invalid or not set in the environment.\n";
    const struct {
        const char *config;
        std::vector<std::string> set;
        std::string line;   // the one line, or "" for SDL's failure last
        std::string before; // what comes before SDL's failure
    } cases[] = {
        {"none.png 3", {wayland}, "ERROR: Cannot locate image 'none.png'!\n", ""},
        {"strip.bmp 13",
         {wayland},
         "ERROR: Invalid frame count '13' in config file 'held.cfg': expected a "
         "whole number from 1 to 12!\n",
         ""},
        {"strip.bmp 3", {wayland}, "", stray},
        {"strip.bmp 3", {}, "", ""},
        {"strip.bmp 3", {"DISPLAY=" + absentDisplay()}, "", ""},
    };
    for (const auto &c : cases) {
        const std::string label = std::string(c.config) + (c.set.empty() ? "" : ", " + c.set[0]);
        writeFile(dir + "/held.cfg", c.config);
        Child child =
            startChild(STRIPVIEW_BINARY, {STRIPVIEW_BINARY, "held.cfg"}, dir, c.set,
                       {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER", "TERM"},
                       withProbe);
        const Outcome o = finish(child);
        EXPECT_EQ(o.exitStatus, 1) << label;
        if (!c.line.empty()) {
            EXPECT_EQ(o.err, c.line) << label;
            continue;
        }
        const std::size_t last = o.err.rfind('\n', o.err.size() - 2);
        const std::string lastLine = o.err.substr(last == std::string::npos ? 0 : last + 1);
        EXPECT_EQ(lastLine.rfind("ERROR: Cannot start SDL: ", 0), 0U) << label << ": " << o.err;
        // The classic SDL 1.2 loads no libwayland. SDL 3 asks it for the named
        // display as often as it looks, or, started from some environments,
        // not at all: there the line comes as many times as libwayland writes it.
        const std::string before = o.err.substr(0, o.err.size() - lastLine.size());
        if (loadedSdlStack() == SdlStack::compatOnSdl3 && !c.before.empty()) {
            std::string rest = before;
            while (rest.rfind(c.before, 0) == 0)
                rest.erase(0, c.before.size());
            EXPECT_EQ(rest, "") << label << ": " << before;
        } else if (!classicSdl()) {
            EXPECT_EQ(before, c.before) << label;
        }
    }
    removeTempDir(dir);
}

// A text-mode driver the user names is used as asked: the classic SDL 1.2
// plays in the terminal.
TEST(TextMode, PlaysWhenNamed)
{
    if (!classicSdl())
        GTEST_SKIP() << "the compat SDL 1.2 has no text-mode driver";
    const std::string dir = makeTempDir();
    writeStrip(dir);
    writeFile(dir + "/good.cfg", "strip.bmp 3");
    Child child = startChild(STRIPVIEW_BINARY, {STRIPVIEW_BINARY, "good.cfg"}, dir,
                             {"SDL_VIDEODRIVER=caca", "TERM=xterm"}, {"DISPLAY", "WAYLAND_DISPLAY"},
                             withProbe);
    EXPECT_TRUE(waitForFlips(child, 10, deadline)) << "it did not play in the terminal";
    kill(child.pid, SIGTERM);
    const Outcome o = finish(child);
    EXPECT_EQ(o.signal, SIGTERM);
    EXPECT_GT(o.out.size(), textFrameBytes) << "no frames drawn in the terminal";
    removeTempDir(dir);
}

class Signals : public Startup {};

// A signal the launcher left at its default ends the program; one it left
// ignored (as a shell does for a background job) stays ignored.
TEST_P(Signals, KeepTheDispositionTheProgramWasStartedWith)
{
    for (int signal : {SIGINT, SIGTERM}) {
        for (bool ignoredAtStart : {false, true}) {
            const std::string label =
                std::string(strsignal(signal)) + (ignoredAtStart ? ", ignored at start" : "");
            // The shell's trap '' sets the signal ignored across its exec.
            const std::string trap = "trap '' " + std::to_string(signal) + "; ";
            Child child = start(dir,
                                {"sh", "-c", (ignoredAtStart ? trap : "") + "exec \"$0\" \"$1\"",
                                 STRIPVIEW_BINARY, config("good.cfg", "strip.bmp 3")},
                                Display::dummy, "/bin/sh");
            const bool playing = waitUntilFlipping(child, deadline);
            kill(child.pid, signal);
            const Clock::time_point sent = Clock::now();
            EXPECT_TRUE(playing) << label << ": never reached the loop";
            if (ignoredAtStart) {
                // The probe reports each flip with a system call, on whose
                // way back the pending signal is delivered: the second flip
                // after the kill comes after the signal met the program.
                EXPECT_TRUE(waitForFlipsAfter(child, 2, sent, deadline)) << label << ": ended it";
                EXPECT_TRUE(stillRunning(child)) << label << ": ended it";
                kill(child.pid, SIGKILL);
                EXPECT_EQ(finish(child).signal, SIGKILL) << label;
                continue;
            }
            const Outcome o = finish(child);
            EXPECT_TRUE(o.finished) << label << ": ignored";
            EXPECT_EQ(o.signal, signal) << label;
            EXPECT_EQ(o.err, "");
            std::cout << "  " << label << ": " << o.seconds << " s\n";
        }
    }
}

// The signals whose default action dumps core do so in these tests only as
// far as the core limit lets them: none is written.
void writeNoCoreFiles()
{
    struct rlimit core = {};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
}

// A signal at any moment of start-up ends the program as it would while the
// strip plays: SDL, as it starts, turns a default SIGINT or SIGTERM into a
// quit event, which playback ignores, and the classic SDL 1.2 shuts itself
// down from a handler of its own on SIGQUIT and the crashes' signals.
TEST_P(Signals, EndTheProgramAtAnyMomentOfStartup)
{
    writeNoCoreFiles();
    const std::string good = config("good.cfg", "strip.bmp 3");
    Launch launch;
    launch.defaultSignals = true;
    for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE}) {
        // What the sanitizer does with its own signals as the program loads is its own,
        // and qemu's user mode takes a fault's signal sent from outside for one of its own.
        const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE;
        if (caughtBySanitizer(signal) || (fault && underUserModeEmulation()))
            continue;
        for (int ms : {2, 5, 8, 11, 14, 17, 20, 23, 26, 30, 40, 60}) {
            const std::string label =
                std::string(strsignal(signal)) + " after " + std::to_string(ms) + " ms";
            Child child =
                start(dir, {STRIPVIEW_BINARY, good}, Display::dummy, STRIPVIEW_BINARY, launch);
            std::this_thread::sleep_until(child.started + std::chrono::milliseconds(ms));
            kill(child.pid, signal);
            const Outcome o = finishChild(child, std::chrono::seconds(5));
            EXPECT_TRUE(o.finished) << label << ": still playing";
            EXPECT_EQ(o.signal, signal) << label << ": " << o.err;
        }
    }
}

// The signals in mask, a line of /proc/PID/status such as "SigCgt:" (in
// hexadecimal, signal n at bit n - 1), of the process pid.
std::uint64_t signalMask(pid_t pid, const std::string &mask)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(mask, 0) == 0)
            return std::stoull(line.substr(mask.size()), nullptr, 16);
    return 0;
}

bool inMask(std::uint64_t mask, int signal)
{
    return (mask >> (signal - 1) & 1) != 0;
}

// While the strip plays, the signals SDL would take over have the
// dispositions the program was started with, none SDL's: the classic SDL
// 1.2 would catch SIGQUIT and the crashes' signals, shutting SDL down from
// its handler (inside Xlib, for ever), and ignore SIGALRM. Sent by kill,
// each ends the program by itself, unless the launcher ignored it.
TEST_P(Signals, PlayWithTheDispositionsItWasStartedWith)
{
    const std::string self = "/proc/" + std::to_string(getpid()) + "/status";
    if (!std::ifstream(self))
        GTEST_SKIP() << "needs /proc/PID/status (Linux) to read the dispositions";
    if (underUserModeEmulation())
        GTEST_SKIP() << "under qemu's user mode the dispositions read are qemu's own";
    const std::string good = config("good.cfg", "strip.bmp 3");
    const std::string exec = "ulimit -c 0; exec \"$0\" \"$1\"";
    const struct {
        const char *launcher;
        std::vector<int> ignored; // by the launcher
    } launchers[] = {
        {"--default-signal", {}},
        {"--ignore-signal=QUIT,ALRM", {SIGQUIT, SIGALRM}},
    };
    for (const auto &l : launchers) {
        for (int signal : {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGALRM}) {
            const std::string label = std::string(l.launcher) + ", " + strsignal(signal);
            Child child =
                start(dir, {"/usr/bin/env", l.launcher, "sh", "-c", exec, STRIPVIEW_BINARY, good},
                      Display::dummy, "/usr/bin/env");
            ASSERT_TRUE(waitUntilFlipping(child, deadline)) << label << ": never reached the loop";
            const std::uint64_t caught = signalMask(child.pid, "SigCgt:");
            const std::uint64_t ignored = signalMask(child.pid, "SigIgn:");
            for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGALRM}) {
                const bool ignoredAtStart =
                    std::find(l.ignored.begin(), l.ignored.end(), s) != l.ignored.end();
                EXPECT_EQ(inMask(caught, s), caughtBySanitizer(s)) << label << ": " << strsignal(s);
                EXPECT_EQ(inMask(ignored, s), ignoredAtStart) << label << ": " << strsignal(s);
            }
            kill(child.pid, signal);
            if (std::find(l.ignored.begin(), l.ignored.end(), signal) != l.ignored.end()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                EXPECT_TRUE(stillRunning(child)) << label << ": ended it";
                kill(child.pid, SIGKILL);
                EXPECT_EQ(finish(child).signal, SIGKILL) << label;
                continue;
            }
            const Outcome o = finish(child);
            EXPECT_TRUE(o.finished) << label << ": did not end it";
            if (caughtBySanitizer(signal))
                EXPECT_EQ(o.exitStatus, 1) << label << ": " << o.err;
            else
                EXPECT_EQ(o.signal, signal) << label << ": " << o.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Display, Signals, testing::Values(Display::dummy),
                         [](const auto &) { return "dummy"; });

// Listens where a display would be and takes the connection, but never
// answers, as a stopped X server or one behind a dead link: an X server on
// TCP (DISPLAY=127.0.0.1:N, at port 6000 + N; the system picks the port,
// and so the number), or a Wayland compositor's socket at path.
struct SilentDisplay {
    int fd = -1;
    std::string path;    // the Unix socket's
    std::string display; // DISPLAY or WAYLAND_DISPLAY
    SilentDisplay(const SilentDisplay &) = delete;
    SilentDisplay &operator=(const SilentDisplay &) = delete;
    explicit SilentDisplay(const std::string &socketPath) : path(socketPath)
    {
        if (path.empty()) {
            fd = socket(AF_INET, SOCK_STREAM, 0);
            struct sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0 &&
                ntohs(address.sin_port) > 6000)
                display = "127.0.0.1:" + std::to_string(ntohs(address.sin_port) - 6000);
        } else {
            fd = socket(AF_UNIX, SOCK_STREAM, 0);
            struct sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
                display = path.substr(path.rfind('/') + 1);
        }
        if (display.empty() || listen(fd, 4) != 0)
            display.clear();
    }
    ~SilentDisplay()
    {
        close(fd);
        if (!path.empty())
            unlink(path.c_str());
    }
    // Whether a client has connected (and waits to be taken).
    bool connected() const
    {
        struct pollfd ready = {fd, POLLIN, 0};
        return poll(&ready, 1, 0) > 0;
    }
};

// While SDL waits on a display that never answers, Ctrl+C and kill end the
// program, by their signal, as at any other moment.
TEST(SilentDisplay, SignalsEndTheProgramWhileSdlWaits)
{
    writeNoCoreFiles();
    const std::string dir = makeTempDir();
    writeStrip(dir);
    writeFile(dir + "/good.cfg", "strip.bmp 3");
    mkdir((dir + "/runtime").c_str(), 0700);
    Launch launch;
    launch.defaultSignals = true;
    for (const bool wayland : {false, true}) {
        if (wayland && classicSdl()) {
            std::cout << "  wayland: the classic SDL 1.2 has no Wayland driver\n";
            continue;
        }
        for (const int signal : {SIGINT, SIGTERM}) {
            const std::string label =
                std::string(wayland ? "wayland, " : "x11, ") + strsignal(signal);
            const SilentDisplay silent(wayland ? dir + "/runtime/silent" : "");
            ASSERT_FALSE(silent.display.empty()) << label << ": no socket to listen on";
            // The desktop's scale is not read first: the window's scaling is named.
            const std::vector<std::string> set =
                wayland
                    ? std::vector<std::string>{"SDL_VIDEODRIVER=wayland",
                                               "WAYLAND_DISPLAY=" + silent.display,
                                               "XDG_RUNTIME_DIR=" + dir + "/runtime"}
                    : std::vector<std::string>{"SDL_VIDEODRIVER=x11", "DISPLAY=" + silent.display,
                                               "SDL12COMPAT_WINDOW_SCALING=1"};
            Child child = startChild(STRIPVIEW_BINARY, {STRIPVIEW_BINARY, "good.cfg"}, dir, set,
                                     {wayland ? "DISPLAY" : "WAYLAND_DISPLAY"}, launch);
            const bool waiting =
                waitFor([&] { return silent.connected() || !stillRunning(child); }, deadline) &&
                stillRunning(child);
            const Clock::time_point sent = Clock::now();
            kill(child.pid, signal);
            const Outcome o = finishChild(child, std::chrono::seconds(10));
            const double seconds =
                o.seconds - std::chrono::duration<double>(sent - child.started).count();
            EXPECT_TRUE(waiting) << label << ": never waited on the display; " << o.err;
            EXPECT_TRUE(o.finished) << label << ": still running " << seconds << " s after it";
            EXPECT_EQ(o.signal, signal) << label << ": " << o.err;
            std::cout << "  " << label << ": ended " << seconds << " s after the signal\n";
        }
    }
    removeTempDir(dir);
}

} // namespace
