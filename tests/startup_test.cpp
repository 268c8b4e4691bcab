// The program's start-up failures and its ends, through the real binary.
#include "test_surfaces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds deadline{20};

struct Outcome {
    bool finished = false; // false: still running at the deadline, then killed
    int exitStatus = -1;   // when it exited
    int signal = 0;        // when a signal ended it
    std::string out, err;
    double seconds = 0;
};

struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;
    Clock::time_point started;
};

enum class Display { dummy, none };

// Starts stripview in dir with argv as given (argv[0] included) and standard input closed.
Child start(const std::string &dir, const std::vector<std::string> &argv, Display display)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("SDL_VIDEODRIVER=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
            entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
            env.push_back(entry);
    }
    // With no display, x11 is named so that no text-mode fallback starts instead.
    env.push_back(display == Display::dummy ? "SDL_VIDEODRIVER=dummy" : "SDL_VIDEODRIVER=x11");

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    Child child;
    child.started = Clock::now();
    child.pid = fork();
    if (child.pid == 0) {
        std::vector<char *> args, envp;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string &e : env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execve(STRIPVIEW_BINARY, args.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    child.out = out[0];
    child.err = err[0];
    return child;
}

// Collects the child's output until it ends or the deadline passes; kills it then.
Outcome finish(Child &child)
{
    Outcome outcome;
    std::string *sinks[] = {&outcome.out, &outcome.err};
    pollfd fds[] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    int open = 2;
    while (open > 0 && Clock::now() < child.started + deadline) {
        if (poll(fds, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(child.pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= child.started + deadline) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            outcome.seconds = std::chrono::duration<double>(Clock::now() - child.started).count();
            for (pollfd &fd : fds)
                if (fd.fd >= 0)
                    close(fd.fd);
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (pollfd &fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - child.started).count();
    outcome.finished = true;
    if (WIFEXITED(status))
        outcome.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    return outcome;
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
    static void TearDownTestSuite()
    {
        const std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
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
    {"missing config", {"@", "no/such.cfg"}, "", "ERROR: Cannot locate config file 'no/such.cfg'!\n"},
    {"only the first argument counts", {"@", "none.cfg", "bad.cfg"}, "strip.bmp 3",
     "ERROR: Cannot locate config file 'none.cfg'!\n"},
    {"config is a folder", {"@", "folder"}, "", "ERROR: Cannot locate config file 'folder'!\n"},
    {"missing image", {"@", "bad.cfg", "more", "args"}, "nosuch.png 3",
     "ERROR: Cannot locate image 'nosuch.png'!\n"},
    {"empty config", {"@", "bad.cfg"}, " ", "ERROR: Cannot locate image ''!\n"},
    {"byte-order mark", {"@", "bad.cfg"}, "\xEF\xBB\xBFstrip.bmp 3",
     "ERROR: Cannot locate image '\xEF\xBB\xBFstrip.bmp'!\n"},
    {"image is a folder", {"@", "bad.cfg"}, "folder 3", "ERROR: Cannot locate image 'folder'!\n"},
    {"path too long", {"@", "bad.cfg"}, longPath + " 3",
     "ERROR: Field longer than 4095 bytes in config file 'bad.cfg'!\n"},
    {"config is /dev/zero", {"@", "/dev/zero"}, "",
     "ERROR: Field longer than 4095 bytes in config file '/dev/zero'!\n"},
    {"missing count", {"@", "bad.cfg"}, "strip.bmp\n",
     "ERROR: Invalid frame count '' in config file 'bad.cfg" + rangeNote},
    {"count not a number", {"@", "bad.cfg"}, "strip.bmp many",
     "ERROR: Invalid frame count 'many' in config file 'bad.cfg" + rangeNote},
    {"count zero", {"@", "bad.cfg"}, "strip.bmp\r\n0\r\n",
     "ERROR: Invalid frame count '0' in config file 'bad.cfg" + rangeNote},
    {"count negative", {"@", "bad.cfg"}, "strip.bmp -3",
     "ERROR: Invalid frame count '-3' in config file 'bad.cfg" + rangeNote},
    {"count wider than the strip", {"@", "bad.cfg"}, "strip.bmp 13abc",
     "ERROR: Invalid frame count '13abc' in config file 'bad.cfg" + rangeNote},
    {"count out of range", {"@", "bad.cfg"}, "strip.bmp 4294967299",
     "ERROR: Invalid frame count '4294967299' in config file 'bad.cfg" + rangeNote},
    {"path relative to the working folder", {"@", "folder/inner.cfg"}, "",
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
    std::thread writer([&] {
        std::ofstream(fifo) << "strip.bmp\n0\n";
    });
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

// Playing, the process sleeps out each pass: it is in the loop once it sleeps.
bool waitUntilSleeping(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    const auto until = Clock::now() + deadline;
    while (Clock::now() < until) {
        std::ifstream in(path);
        long number = -1;
        if (in >> number && (number == 35 || number == 230)) // nanosleep, clock_nanosleep
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class Signals : public Startup {};

TEST_P(Signals, EndThePlayingProgram)
{
    for (int signal : {SIGINT, SIGTERM}) {
        Child child = start(dir, {STRIPVIEW_BINARY, config("good.cfg", "strip.bmp 3")},
                            Display::dummy);
        const bool playing = waitUntilSleeping(child.pid);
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
