// The program's start-up failures and its ends, through the real binary.
#include "child_process.h"
#include "test_surfaces.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::chrono::seconds deadline{20};

enum class Display { dummy, none };

// Starts stripview in dir. With no display, x11 is named so that the classic
// SDL's text-mode fallback does not start instead.
Child start(const std::string &dir, const std::vector<std::string> &argv, Display display)
{
    return startChild(STRIPVIEW_BINARY, argv, dir,
                      {display == Display::dummy ? "SDL_VIDEODRIVER=dummy" : "SDL_VIDEODRIVER=x11"},
                      {"DISPLAY", "WAYLAND_DISPLAY"});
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
        // 3 frames of 4 x 4 in a 12-pixel-wide strip.
        SDL_Surface *strip = makeStrip(12, 4, [](int x, int) { return Rgba{x * 20, 0, 0, 255}; });
        SDL_SaveBMP(strip, (dir + "/strip.bmp").c_str());
        SDL_FreeSurface(strip);
        mkdir((dir + "/folder").c_str(), 0755);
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
    {"byte-order mark",
     {"@", "bad.cfg"},
     "\xEF\xBB\xBFstrip.bmp 3",
     "ERROR: Cannot locate image '\xEF\xBB\xBFstrip.bmp'!\n"},
    {"image is a folder", {"@", "bad.cfg"}, "folder 3", "ERROR: Cannot locate image 'folder'!\n"},
    {"NUL in the image path",
     {"@", "bad.cfg"},
     std::string("strip.bmp\0x 3", 13),
     std::string("ERROR: Cannot locate image 'strip.bmp\0x'!\n", 42)},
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
    {"path relative to the working folder",
     {"@", "folder/inner.cfg"},
     "",
     "ERROR: Invalid frame count '0' in config file 'folder/inner.cfg" + rangeNote},
};

std::string withBinary(std::string text)
{
    for (std::size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, STRIPVIEW_BINARY);
    return text;
}

TEST_P(Startup, FailuresWriteOneLineAndExit1)
{
    config("folder/inner.cfg", "strip.bmp 0");
    for (const FailureCase &c : failures) {
        if (!c.config.empty())
            config("bad.cfg", c.config);
        std::vector<std::string> argv;
        for (const std::string &a : c.argv)
            argv.push_back(withBinary(a));
        const Outcome o = run(argv);
        EXPECT_TRUE(o.finished) << c.name << ": still running after " << o.seconds << " s";
        EXPECT_EQ(o.exitStatus, 1) << c.name;
        EXPECT_EQ(o.err, withBinary(c.message)) << c.name;
        EXPECT_EQ(o.out, "") << c.name;
        std::cout << "  " << c.name << ": " << o.seconds << " s\n";
    }
}

TEST_P(Startup, ConfigFromAPipe)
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

INSTANTIATE_TEST_SUITE_P(Display, Startup, testing::Values(Display::dummy, Display::none),
                         [](const auto &info) {
                             return info.param == Display::dummy ? "dummy" : "noDisplay";
                         });

class Running : public Startup {};

TEST_P(Running, NoDisplayIsReported)
{
    const Outcome o = run({STRIPVIEW_BINARY, config("good.cfg", "strip.bmp 3")});
    const std::string prefix = "ERROR: Cannot start SDL: ";
    EXPECT_EQ(o.exitStatus, 1);
    EXPECT_EQ(o.err.rfind(prefix, 0), 0u) << o.err;
    EXPECT_GT(o.err.size(), prefix.size() + 2) << "no reason given: " << o.err;
    EXPECT_EQ(o.err.substr(o.err.size() - 2), "!\n");
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "more than one line: " << o.err;
    EXPECT_EQ(o.out, "");
}

INSTANTIATE_TEST_SUITE_P(Display, Running, testing::Values(Display::none),
                         [](const auto &) { return "noDisplay"; });

class Signals : public Startup {};

TEST_P(Signals, EndThePlayingProgram)
{
    for (int signal : {SIGINT, SIGTERM}) {
        Child child =
            start(dir, {STRIPVIEW_BINARY, config("good.cfg", "strip.bmp 3")}, Display::dummy);
        const bool playing = waitUntilSleeping(child.pid, deadline);
        kill(child.pid, signal);
        const Outcome o = finish(child);
        EXPECT_TRUE(playing) << strsignal(signal) << ": never reached the loop";
        EXPECT_TRUE(o.finished) << strsignal(signal) << ": ignored";
        EXPECT_EQ(o.signal, signal) << strsignal(signal);
        EXPECT_EQ(o.err, "");
        std::cout << "  " << strsignal(signal) << ": " << o.seconds << " s\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Display, Signals, testing::Values(Display::dummy),
                         [](const auto &) { return "dummy"; });

} // namespace
