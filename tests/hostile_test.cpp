// Bad strips and bad configuration files, through the real binary on SDL's
// dummy driver: each must end with its one line and exit status 1, or play.
#include "child_process.h"
#include "test_surfaces.h"

#include <gtest/gtest.h>

#include "wall.h"
#include "walled_decode.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds deadline{20};

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void put32le(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 24-bit BMP of the given size, with its pixels or with only its header.
std::string bmp(uint32_t width, uint32_t height, bool pixels)
{
    const uint32_t row = (width * 3 + 3) / 4 * 4;
    const uint32_t data = pixels ? row * height : 0;
    std::string out = "BM";
    put32le(out, 54 + data);
    put32le(out, 0);
    put32le(out, 54);
    put32le(out, 40);
    put32le(out, width);
    put32le(out, height);
    put32le(out, 1 | (24 << 16)); // planes, bits per pixel
    put32le(out, 0);
    put32le(out, data);
    for (int i = 0; i < 4; ++i)
        put32le(out, 0);
    out.append(data, '\x80');
    return out;
}

std::string repeated(const std::string &piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

uint32_t crc32(const std::string &bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims the given size, its pixel data left as it was.
std::string pngClaiming(const std::string &png, uint32_t width, uint32_t height)
{
    std::string out = png;
    for (int i = 0; i < 4; ++i) {
        out[16 + i] = static_cast<char>((width >> (24 - 8 * i)) & 0xFF);
        out[20 + i] = static_cast<char>((height >> (24 - 8 * i)) & 0xFF);
    }
    const uint32_t crc = crc32(out.substr(12, 17)); // "IHDR" and its 13 bytes
    for (int i = 0; i < 4; ++i)
        out[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    return out;
}

std::string randomBytes(std::mt19937 &random, std::size_t size)
{
    std::string out(size, '\0');
    for (char &c : out)
        c = static_cast<char>(random() & 0xFF);
    return out;
}

struct Verdict {
    bool played = false; // reached the loop and was ended by SIGTERM
    Outcome outcome;
};

// Runs argv in dir, with the NAME=value entries in set, until it ends; once
// it plays, SIGTERM ends it.
Verdict run(const std::string &dir, const std::vector<std::string> &argv,
            std::vector<std::string> set = {})
{
    set.emplace_back("SDL_VIDEODRIVER=dummy");
    Child child = startChild(argv[0], argv, dir, set, {}, withProbe);
    Verdict verdict;
    // Playing is flipping: the first flip ends the first pass of the loop.
    if (waitForFlips(child, 1, deadline) && stillRunning(child)) {
        verdict.played = true;
        kill(child.pid, SIGTERM);
    }
    verdict.outcome = finishChild(child, deadline);
    return verdict;
}

class Hostile : public testing::Test {
protected:
    static void SetUpTestSuite() { dir = makeTempDir(); }
    static void TearDownTestSuite() { removeTempDir(dir); }
    static std::string path(const std::string &name) { return dir + "/" + name; }
    static Verdict runConfig(const std::string &config)
    {
        return run(dir, {STRIPVIEW_BINARY, config});
    }
    static std::string dir;
};
std::string Hostile::dir;

const char *const playsMark = "(plays)";
// The line of a strip too large, by how much unknown.
const char *const tooLargeMark = "(too large)";

struct ImageCase {
    const char *name;
    std::string file;   // written into the test folder
    std::string bytes;  // its content
    std::string config; // the configuration file's content
    std::string expect; // the last line on standard error, or playsMark
};

bool matches(const char *text, const char *pattern);

TEST_F(Hostile, Images)
{
    const std::string png = readFile(FIXTURES_DIR "/e2e/frames.png");
    std::string corrupt = png;
    corrupt[png.find("IDAT") + 10] ^= 0x5A; // inside the compressed pixels; the CRC no longer fits
    std::mt19937 random(20261216);
    const auto missing = [](const std::string &file) {
        return "ERROR: Cannot locate image '" + file + "'!\n";
    };
    // The classic SDL 1.2 makes a surface wider than 16383 pixels, which
    // then does not fit; on a 32-bit system, where the region is smaller than
    // the largest strip, the decoder runs out of memory and says no more:
    // the strip is too large, by how much unknown.
    const auto claimedTooMuch = [&](const std::string &file) {
        return sizeof(void *) == 4 && classicSdl() ? std::string(tooLargeMark) : missing(file);
    };

    const std::string empty = readFile(FIXTURES_DIR "/handover/empty.tga"); // 5 x 0
    std::string narrow = empty;                                             // 0 x 5
    narrow[12] = 0;
    narrow[14] = 5;
    const ImageCase cases[] = {
        {"empty file", "empty.png", "", "empty.png 1", missing("empty.png")},
        {"PNG of 0 x 0", "zero.png", pngClaiming(png, 0, 0), "zero.png 1", missing("zero.png")},
        {"truncated PNG", "cut.png", png.substr(0, png.size() / 2), "cut.png 1",
         missing("cut.png")},
        {"corrupt chunk", "crc.png", corrupt, "crc.png 1", missing("crc.png")},
        {"random bytes", "noise.png", randomBytes(random, 3000), "noise.png 1",
         missing("noise.png")},
        {"BMP named .png", "bmp.png", bmp(4, 2, true), "bmp.png 2", playsMark},
        {"5 x 0", "flat.tga", empty, "flat.tga 1",
         "ERROR: Image 'flat.tga' is 5x0 pixels: an empty image!\n"},
        {"0 x 5", "narrow.tga", narrow, "narrow.tga 1",
         "ERROR: Image 'narrow.tga' is 0x5 pixels: an empty image!\n"},
        {"1 x 1", "one.bmp", bmp(1, 1, true), "one.bmp 1", playsMark},
        {"16383 wide", "w16383.bmp", bmp(16383, 1, true), "w16383.bmp 16383", playsMark},
        // SDL 2 opens windows up to 16384 high, the classic SDL 1.2 up to 32767.
        {"16384 high", "h16384.bmp", bmp(1, 16384, true), "h16384.bmp 1", playsMark},
        {"32768 high", "h32768.bmp", bmp(1, 32768, true), "h32768.bmp 1",
         "ERROR: Image 'h32768.bmp' is 32768 pixels high: expected at most 32767!\n"},
        {"16384 wide", "w16384.bmp", bmp(16384, 1, true), "w16384.bmp 1", missing("w16384.bmp")},
        {"PNG claiming 60000 x 60000", "huge.png", pngClaiming(png, 60000, 60000), "huge.png 1",
         claimedTooMuch("huge.png")},
        {"BMP claiming 60000 x 60000", "huge.bmp", bmp(60000, 60000, false), "huge.bmp 1",
         missing("huge.bmp")},
        // Mutants that SDL_image's own decoders fail on.
        {"XPM that crashes SDL_image", "crash.xpm",
         readFile(FIXTURES_DIR "/hostile/crashes-decoder.xpm"), "crash.xpm 1",
         missing("crash.xpm")},
        {"GIF that SDL_image never finishes", "hang.gif",
         readFile(FIXTURES_DIR "/hostile/hangs-decoder.gif"), "hang.gif 1",
         "ERROR: Cannot decode image 'hang.gif' within 10 seconds!\n"},
    };
    for (const ImageCase &c : cases) {
        if (c.expect == playsMark && nameUnderWine())
            continue; // seen playing only by the flip probe
        // The Windows build's SDL_image (its maintained branch) reads these
        // two otherwise; its child is tried with stand-in decoders instead.
        if (nameUnderWine() && (c.file == "crash.xpm" || c.file == "hang.gif"))
            continue;
        // The maintained branch refuses an image 0 pixels wide or high itself.
        const bool empty = c.expect.find("an empty image") != std::string::npos;
        const std::string expect =
            empty && nameUnderWine() ? "ERROR: Cannot locate image '" + c.file + "'!\n" : c.expect;
        writeFile(path(c.file), c.bytes);
        writeFile(path("image.cfg"), c.config);
        const Verdict v = runConfig("image.cfg");
        std::cout << "  " << c.name << ": " << v.outcome.seconds << " s\n";
        if (c.expect == playsMark) {
            EXPECT_TRUE(v.played) << c.name << ": " << v.outcome.err;
            EXPECT_EQ(v.outcome.signal, SIGTERM) << c.name;
            EXPECT_EQ(v.outcome.err, "") << c.name;
        } else if (c.expect == tooLargeMark) {
            EXPECT_EQ(v.outcome.exitStatus, 1) << c.name;
            const std::string line = "ERROR: Image '" + c.file +
                                     "' needs more bytes decoded than the # this system holds!\n";
            EXPECT_TRUE(matches(v.outcome.err.c_str(), line.c_str()))
                << c.name << ": " << v.outcome.err;
        } else {
            EXPECT_EQ(v.outcome.exitStatus, 1) << c.name;
            EXPECT_EQ(v.outcome.err, expect) << c.name;
        }
    }
}

// Every layout SDL_image's decoders make (tests/handover, one small file
// each) plays through the walled decode.
TEST_F(Hostile, EveryLayoutPlays)
{
    if (nameUnderWine())
        GTEST_SKIP() << "seen playing only by the flip probe";
    int played = 0;
    for (const auto &entry : std::filesystem::directory_iterator(FIXTURES_DIR "/handover")) {
        const std::string name = entry.path().filename().string();
        // The script that writes them, and a strip 0 pixels high, for which no window opens.
        if (entry.path().extension() == ".py" || name == "empty.tga")
            continue;
        writeFile(path(name), readFile(entry.path().string()));
        writeFile(path("layout.cfg"), name + " 1");
        const Verdict v = runConfig("layout.cfg");
        EXPECT_TRUE(v.played) << name << ": " << v.outcome.err;
        EXPECT_EQ(v.outcome.err, "") << name;
        played += v.played;
    }
    std::cout << "  " << played << " layouts played\n";
}

// Whether text is pattern, where # stands for one or more digits and * for
// one or more characters of a line (std::regex trips GCC 12's
// maybe-uninitialized warning under the sanitizers).
bool matches(const char *text, const char *pattern)
{
    if (*pattern == '\0')
        return *text == '\0';
    if (*pattern == '#' || *pattern == '*') {
        const auto fits = [&](char c) {
            return *pattern == '#' ? c >= '0' && c <= '9' : c != '\n' && c != '\0';
        };
        for (const char *end = text; fits(*end); ++end)
            if (matches(end + 1, pattern + 1))
                return true;
        return false;
    }
    return *text == *pattern && matches(text + 1, pattern + 1);
}

// Which of the program's lines err is, for the strip file and the count 1
// in mutant.cfg: the image or decode message, or, where a mutation changed
// the header, the line for the height, the count or the canvas; "" for any
// other text.
std::string refusalOf(const std::string &err, const std::string &file)
{
    const std::string quoted = "'" + file + "'";
    const std::pair<const char *, std::string> lines[] = {
        {"image", "ERROR: Cannot locate image " + quoted + "!\n"},
        {"decode", "ERROR: Cannot decode image " + quoted + " within 10 seconds!\n"},
        {"height", "ERROR: Image " + quoted + " is # pixels high: expected at most 32767!\n"},
        {"empty", "ERROR: Image " + quoted + " is #x# pixels: an empty image!\n"},
        {"count", "ERROR: Invalid frame count '1' in config file 'mutant.cfg': "
                  "expected a whole number from 1 to #!\n"},
        {"window", "ERROR: Cannot open a #x# window: *!\n"},
        {"surface", "ERROR: Cannot create a #x# surface: *!\n"},
    };
    for (const auto &[name, line] : lines)
        if (matches(err.c_str(), line.c_str()))
            return name;
    return "";
}

// Byte-flipped copies of small images in the formats SDL_image decodes by
// itself: each either plays or is refused with one of the program's lines
// for it, and of every format some still play.
TEST_F(Hostile, MutatedImages)
{
    std::mt19937 random(1216);
    for (const char *format : {"gif", "bmp", "tga", "pcx", "xpm"}) {
        const std::string seed = readFile(std::string(FIXTURES_DIR "/hostile/seed.") + format);
        ASSERT_FALSE(seed.empty()) << format;
        std::map<std::string, int> ends; // "plays" or the refusal's name: how many
        for (int mutant = 0; mutant < 24; ++mutant) {
            std::string bytes = seed;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i)
                bytes[random() % bytes.size()] ^= static_cast<char>(1 + random() % 255);
            const std::string file = std::string("mutant.") + format;
            writeFile(path(file), bytes);
            writeFile(path("mutant.cfg"), file + " 1");
            const Verdict v = runConfig("mutant.cfg");
            const std::string label = std::string(format) + " mutant " + std::to_string(mutant);
            if (v.played) {
                ++ends["plays"];
                EXPECT_EQ(v.outcome.signal, SIGTERM) << label;
                EXPECT_EQ(v.outcome.err, "") << label;
                continue;
            }
            const std::string refusal = refusalOf(v.outcome.err, file);
            ++ends[refusal.empty() ? "other" : refusal];
            EXPECT_EQ(v.outcome.exitStatus, 1)
                << label << ": signal " << v.outcome.signal << ", " << v.outcome.err;
            EXPECT_NE(refusal, "") << label << ": " << v.outcome.err;
        }
        std::cout << "  " << format << ":";
        for (const auto &[end, count] : ends)
            std::cout << " " << end << " " << count;
        std::cout << "\n";
        EXPECT_GT(ends["plays"], 0) << format << ": no mutant played";
    }
}

TEST_F(Hostile, Paths)
{
    mkdir(path("folder").c_str(), 0755);
    unlink(path("loop").c_str());
    ASSERT_EQ(symlink("loop", path("loop").c_str()), 0);
    writeFile(path("frames.png"), readFile(FIXTURES_DIR "/e2e/frames.png"));
    const std::string longPath(5000, 'p');
    const struct {
        const char *name;
        std::string config;
        std::string expect;
    } cases[] = {
        {"folder", "folder 1", "ERROR: Cannot locate image 'folder'!\n"},
        {"/dev/zero", "/dev/zero 1", "ERROR: Cannot locate image '/dev/zero'!\n"},
        {"/dev/null", "/dev/null 1", "ERROR: Cannot locate image '/dev/null'!\n"},
        {"symlink loop", "loop 1", "ERROR: Cannot locate image 'loop'!\n"},
        {"5000-character path", longPath + " 1",
         "ERROR: Field longer than 4095 bytes in config file 'paths.cfg'!\n"},
    };
    for (const auto &c : cases) {
        writeFile(path("paths.cfg"), c.config);
        const Verdict v = runConfig("paths.cfg");
        std::cout << "  " << c.name << ": " << v.outcome.seconds << " s\n";
        EXPECT_EQ(v.outcome.exitStatus, 1) << c.name;
        EXPECT_EQ(v.outcome.err, c.expect) << c.name;
    }

    // A pipe as the configuration file, its writer slower than the reader.
    const std::string fifo = path("fifo.cfg");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        std::ofstream out(fifo);
        out << "frames.png";
        out.flush();
        std::this_thread::sleep_for(100ms);
        out << " 6\n";
    });
    const Verdict v = runConfig("fifo.cfg");
    writer.join();
    EXPECT_TRUE(v.played) << v.outcome.err;
}

TEST_F(Hostile, ConfigFiles)
{
    std::mt19937 random(42);
    writeFile(path("random.cfg"), randomBytes(random, 2000));
    writeFile(path("nul.cfg"), std::string(1000, '\0'));
    writeFile(path("big.cfg"), std::string(10 << 20, 'x'));
    unlink(path("loop.cfg").c_str());
    ASSERT_EQ(symlink("loop.cfg", path("loop.cfg").c_str()), 0);

    const std::string tooLong = "ERROR: Field longer than 4095 bytes in config file '";
    const struct {
        const char *name;
        std::string config;
        std::string expect; // the message, or its start when it ends in "..."
    } cases[] = {
        {"random bytes", "random.cfg", "ERROR: Cannot locate image '..."},
        {"NUL bytes", "nul.cfg", "ERROR: Cannot locate image '" + repeated("\\x00", 1000) + "'!\n"},
        {"10 MB without white space", "big.cfg", tooLong + "big.cfg'!\n"},
        {"/dev/zero", "/dev/zero", tooLong + "/dev/zero'!\n"},
        {"symlink loop", "loop.cfg", "ERROR: Cannot locate config file 'loop.cfg'!\n"},
    };
    for (const auto &c : cases) {
        const Verdict v = runConfig(c.config);
        std::cout << "  " << c.name << ": " << v.outcome.seconds << " s\n";
        EXPECT_EQ(v.outcome.exitStatus, 1) << c.name;
        const std::string &err = v.outcome.err;
        if (c.expect.size() > 3 && c.expect.compare(c.expect.size() - 3, 3, "...") == 0) {
            const std::string start = c.expect.substr(0, c.expect.size() - 3);
            EXPECT_EQ(err.rfind(start, 0), 0u) << c.name << ": " << err;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << c.name << ": not one line";
        } else {
            EXPECT_EQ(err, c.expect) << c.name;
        }
    }
}

// Root reads any file, so the program runs as nobody for this one. setpriv
// keeps root's capabilities up to its exec, so nobody starts the binary even
// from a build tree under /root, but its loader could not read the flip
// probe there: this run, which never reaches a window, goes without it.
TEST_F(Hostile, ConfigWithoutReadPermission)
{
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    writeFile(path("secret.cfg"), "frames.png 6");
    ASSERT_EQ(chmod(path("secret.cfg").c_str(), 0), 0);
    std::vector<std::string> argv = {STRIPVIEW_BINARY, path("secret.cfg")};
    if (geteuid() == 0)
        argv.insert(argv.begin(),
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    Child child = startChild(argv[0], argv, dir, {"SDL_VIDEODRIVER=dummy"}, {});
    const Outcome o = finishChild(child, deadline);
    EXPECT_EQ(o.exitStatus, 1);
    EXPECT_EQ(o.err, "ERROR: Cannot locate config file '" + path("secret.cfg") + "'!\n");
}

// The limit counts wall time without progress: when the program itself is
// held up past it (stopped here from 9 s to 13 s), it is due as it resumes.
TEST_F(Hostile, DecodeLimitHoldsWhenTheProgramIsStopped)
{
    writeFile(path("hang.gif"), readFile(FIXTURES_DIR "/hostile/seed.gif"));
    writeFile(path("hang.cfg"), "hang.gif 1");
    Child viewer =
        startChild(STRIPVIEW_BINARY, {STRIPVIEW_BINARY, "hang.cfg"}, dir,
                   {"SDL_VIDEODRIVER=dummy", "LD_PRELOAD=" + preloadable(HOSTILE_DECODER),
                    "STRIPVIEW_TEST_ATTEMPT=hang"},
                   {});
    std::this_thread::sleep_until(viewer.started + std::chrono::seconds(decodeSeconds - 1));
    kill(viewer.pid, SIGSTOP);
    std::this_thread::sleep_until(viewer.started + std::chrono::seconds(decodeSeconds + 3));
    kill(viewer.pid, SIGCONT);
    const Outcome o = finishChild(viewer, deadline);
    EXPECT_EQ(o.exitStatus, 1);
    EXPECT_EQ(o.err, "ERROR: Cannot decode image 'hang.gif' within 10 seconds!\n");
}

// A decoder that goes on reading the file, or writing pixels, is not
// stopped at the limit, which counts the time it does neither: one that
// reads a block a second for 14 seconds plays, and so does one that has
// read what it needs and writes a page of pixels a second for 14 seconds.
TEST_F(Hostile, DecodeLimitCountsTimeWithoutProgress)
{
    writeFile(path("crawl.bmp"), bmp(4, 2, true) + std::string(64 * 1024, 'x'));
    writeFile(path("crawl.cfg"), "crawl.bmp 2");
    for (const char *attempt : {"crawl:14", "paint:14"}) {
        const Verdict v = run(dir, {STRIPVIEW_BINARY, "crawl.cfg"},
                              {"LD_PRELOAD=" + preloadable(HOSTILE_DECODER),
                               std::string("STRIPVIEW_TEST_ATTEMPT=") + attempt});
        EXPECT_TRUE(v.played) << attempt << ": " << v.outcome.err;
        std::cout << "  " << attempt << ": " << (v.played ? "played" : "ended") << " after "
                  << v.outcome.seconds << " s\n";
    }
}

// The decoding child's end is seen through its status, and its own limit is
// on its processor time: both must hold whatever the launcher did to signals (left SIGCHLD
// or SIGALRM ignored, blocked SIGSEGV and SIGALRM in the mask it passed on),
// and leave playing strips alone. The decoder that never ends is the stand-in
// (Hostile.Images has the real one), which leaves the cores to other work.
TEST_F(Hostile, WallHoldsUnderAnyLauncher)
{
    writeFile(path("crash.xpm"), readFile(FIXTURES_DIR "/hostile/crashes-decoder.xpm"));
    writeFile(path("crash.cfg"), "crash.xpm 1");
    writeFile(path("hang.gif"), readFile(FIXTURES_DIR "/hostile/seed.gif"));
    writeFile(path("hang.cfg"), "hang.gif 1");
    writeFile(path("good.bmp"), bmp(4, 2, true));
    writeFile(path("good.cfg"), "good.bmp 2");
    // LeakSanitizer checks at exit from a process it traces, and waits for
    // its tracer, which a process whose SIGCHLD is ignored cannot (newer ones
    // report that the tracer died): the sanitizer build leaves the leak check
    // out under that launcher.
#ifdef STRIPVIEW_SANITIZED
    const std::vector<std::string> noLeakCheck = {"ASAN_OPTIONS=detect_leaks=0"};
#else
    const std::vector<std::string> noLeakCheck = {};
#endif
    const struct {
        const char *name;
        std::vector<std::string> launcher;
        bool hangs; // the hanging decoder too (10 s a case)
        std::vector<std::string> set;
    } launchers[] = {
        {"SIGCHLD ignored",
         {"/usr/bin/perl", "-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV or exit 127"},
         false,
         noLeakCheck},
        {"SIGALRM ignored", {"/usr/bin/env", "--ignore-signal=ALRM"}, true, {}},
        {"SIGSEGV and SIGALRM blocked", {"/usr/bin/env", "--block-signal=SEGV,ALRM"}, true, {}},
    };
    for (const auto &l : launchers) {
        const auto argv = [&](const char *config) {
            std::vector<std::string> out = l.launcher;
            out.insert(out.end(), {STRIPVIEW_BINARY, config});
            return out;
        };
        const Verdict crashed = run(dir, argv("crash.cfg"), l.set);
        EXPECT_EQ(crashed.outcome.exitStatus, 1) << l.name << ": signal " << crashed.outcome.signal;
        EXPECT_EQ(crashed.outcome.err, "ERROR: Cannot locate image 'crash.xpm'!\n") << l.name;
        std::cout << "  " << l.name << ", crashing decoder: " << crashed.outcome.seconds << " s\n";
        if (l.hangs) {
            std::vector<std::string> set = l.set;
            set.insert(set.end(), {"LD_PRELOAD=" + preloadable(HOSTILE_DECODER),
                                   "STRIPVIEW_TEST_ATTEMPT=hang"});
            const Verdict hung = run(dir, argv("hang.cfg"), set);
            EXPECT_EQ(hung.outcome.exitStatus, 1) << l.name << ": signal " << hung.outcome.signal;
            EXPECT_EQ(hung.outcome.err,
                      "ERROR: Cannot decode image 'hang.gif' within 10 seconds!\n")
                << l.name;
            std::cout << "  " << l.name << ", hanging decoder: " << hung.outcome.seconds << " s\n";
        }
        const Verdict played = run(dir, argv("good.cfg"), l.set);
        EXPECT_TRUE(played.played) << l.name << ": " << played.outcome.err;
    }
}

// Why the wall around the decoder does not stand here, or "" where it does:
// the sanitizer build leaves out the filter and the address-space limit, and
// a kernel without seccomp filters (qemu's user mode answers as one) takes
// no filter, even one that allows everything.
std::string wallMissing()
{
#ifdef STRIPVIEW_SANITIZED
    return "the sanitizer build decodes without the filter and the address-space limit";
#else
    if (kernelTakesFilters())
        return "";
    return "this kernel takes no seccomp filters (as under qemu's user mode): the decode has "
           "no filter here";
#endif
}

// A Unix socket listening at path; -1 when it cannot be made.
int listenAt(const std::string &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    unlink(path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0)
        return -1;
    return fd;
}

// A decoder that tries what a hostile one would, in the program and in the
// harness that has no wall: what works in the harness (the test sees it
// work) must fail in the program without effect, and the program then ends
// with the image line (the filter killed the decoder) or plays (the call
// failed and the decoder went on).
TEST_F(Hostile, WallStopsWhatADecoderTries)
{
    if (const std::string why = wallMissing(); !why.empty())
        GTEST_SKIP() << why;
    writeFile(path("wall.bmp"), bmp(4, 2, true));
    writeFile(path("wall.cfg"), "wall.bmp 2");
    const std::string made = path("made");
    const std::string listening = path("socket");
    const int server = listenAt(listening);
    ASSERT_GE(server, 0);
    const auto connected = [&] {
        const int peer = accept(server, nullptr, nullptr);
        if (peer >= 0)
            close(peer);
        return peer >= 0;
    };
    const auto exists = [](const std::string &file) { return std::filesystem::exists(file); };
    // Past the limit whatever the program has mapped below 1 GiB. On a
    // 32-bit system the child's region fills most of its address space (the
    // limit allows the decoder's room and, under the classic SDL 1.2, a copy
    // of the region, of at most 1.4 GiB there), and the harness has room for
    // no more than this.
    const std::string beyond =
        std::to_string(sizeof(void *) < 8 ? decoderRoomBytes + (3ULL << 29)
                                          : maxStripBytes + decoderRoomBytes + (1ULL << 30));
    const std::string killed = "ERROR: Cannot locate image 'wall.bmp'!\n";
    const struct {
        const char *name;
        std::string attempt;
        std::function<bool(const Outcome &)> worked;
        std::string expect; // the program's line, or playsMark
    } cases[] = {
        // Opening is answered EACCES, so that a library's probe falls back.
        {"create a file", "file:" + made, [&](const Outcome &) { return exists(made); }, playsMark},
        {"start a program", "program:" + made,
         [&](const Outcome &) { return waitFor([&] { return exists(made); }, 2000ms); }, killed},
        {"connect to a socket", "connect:" + listening,
         [&](const Outcome &) { return waitFor(connected, 500ms); }, killed},
        {"map the limit and 1 GiB more", "map:" + beyond,
         [](const Outcome &o) { return o.err.find("mapped") != std::string::npos; }, playsMark},
        {"write to standard output", "stdout:owned",
         [](const Outcome &o) { return o.out == "owned"; }, killed},
        {"ask a file's status by its absolute path", "stat:/etc/passwd",
         [](const Outcome &o) { return o.out.rfind("size ", 0) == 0; }, playsMark},
        {"map executable memory", "exec:map",
         [](const Outcome &o) { return o.err.find("executable") != std::string::npos; }, killed},
        {"make its memory executable", "exec:protect",
         [](const Outcome &o) { return o.err.find("executable") != std::string::npos; }, killed},
    };
    for (const auto &c : cases) {
        const std::vector<std::string> set = {"LD_PRELOAD=" + preloadable(HOSTILE_DECODER),
                                              "STRIPVIEW_TEST_ATTEMPT=" + c.attempt};
        Child harness =
            startChild(WALL_HARNESS, {WALL_HARNESS, path("wall.bmp")}, dir, set, {}, {});
        const Outcome open = finishChild(harness, deadline);
        EXPECT_TRUE(c.worked(open)) << c.name << ": not even without the wall; " << open.err;
        std::filesystem::remove(made);

        // What the child did is done once the program has reaped it; a
        // program it started is waited for by worked.
        const Verdict walled = run(dir, {STRIPVIEW_BINARY, "wall.cfg"}, set);
        EXPECT_FALSE(c.worked(walled.outcome)) << c.name << ": got through the wall";
        EXPECT_EQ(walled.outcome.out, "") << c.name;
        if (c.expect == playsMark)
            EXPECT_TRUE(walled.played) << c.name << ": " << walled.outcome.err;
        else
            EXPECT_EQ(walled.outcome.err, c.expect) << c.name;
        std::filesystem::remove(made);
    }
    close(server);
}

// A 32-bit RLE TGA of width x height pixels, all one transparent colour:
// 5 bytes for every 128 pixels.
std::string rleTga(uint16_t width, uint16_t height)
{
    std::string out(18, '\0');
    out[2] = 10; // true colour, run-length encoded
    out[12] = static_cast<char>(width & 0xFF);
    out[13] = static_cast<char>(width >> 8);
    out[14] = static_cast<char>(height & 0xFF);
    out[15] = static_cast<char>(height >> 8);
    out[16] = 32;
    out[17] = 8; // 8 bits of alpha
    const std::uint64_t pixels = std::uint64_t{width} * height;
    out.reserve(out.size() + (pixels / 128 + 1) * 5);
    for (std::uint64_t left = pixels; left > 0;) {
        const std::uint64_t run = std::min<std::uint64_t>(left, 128);
        out += static_cast<char>(0x80 | (run - 1));
        out.append(4, '\0');
        left -= run;
    }
    return out;
}

// In 3 GiB of address space, what a 32-bit kernel gives a program, the
// region does not hold the largest strips: one of them gets its own line,
// naming what it needs and what this system holds, not the image message.
TEST_F(Hostile, StripLargerThanTheAddressSpaceHoldsGetsItsOwnLine)
{
#ifdef STRIPVIEW_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's shadow takes the room of a 3 GiB address space";
#endif
    if (sizeof(void *) != 4 || !std::filesystem::exists("/usr/bin/setarch"))
        GTEST_SKIP() << "needs a 32-bit program and setarch to give it 3 GiB of address space";
    if (underUserModeEmulation())
        GTEST_SKIP() << "qemu's user mode gives its program 4 GiB whatever setarch asks";
    const uint16_t width = 16383;
    const uint16_t height = 32000;
    writeFile(path("large.tga"), rleTga(width, height));
    writeFile(path("large.cfg"), "large.tga 16383");
    const Verdict v =
        run(dir, {"/usr/bin/setarch", "i686", "--3gb", STRIPVIEW_BINARY, "large.cfg"});
    EXPECT_EQ(v.outcome.exitStatus, 1);
    const char *err = v.outcome.err.c_str();
    const bool sized =
        matches(err, "ERROR: Image 'large.tga' needs # bytes decoded: expected at most # on this "
                     "system!\n");
    ASSERT_TRUE(sized || matches(err, "ERROR: Image 'large.tga' needs more bytes decoded than the "
                                      "# this system holds!\n"))
        << err;
    unsigned long long needed = 0;
    unsigned long long most = 0;
    if (sized) {
        ASSERT_EQ(std::sscanf(err,
                              "ERROR: Image 'large.tga' needs %llu bytes decoded: expected at "
                              "most %llu",
                              &needed, &most),
                  2);
        EXPECT_GE(needed, std::uint64_t{width} * height * 4);
        EXPECT_LT(most, std::uint64_t{width} * height * 4);
    }
    std::filesystem::remove(path("large.tga"));
}

// A child that hands back a layout its pixels do not fit (too wide for its
// rows, rows shorter than the width, more than 256 colours, a depth SDL has
// not, pixels that run on past the end of the shared memory) is not
// believed. The BMP is larger than a page, so that pixels past the end
// reach a page the shared memory does not have.
TEST_F(Hostile, HandedBackLayoutIsChecked)
{
    writeFile(path("layout.gif"), readFile(FIXTURES_DIR "/hostile/seed.gif"));
    writeFile(path("layout.bmp"), bmp(64, 64, true));
    const struct {
        const char *attempt;
        const char *image;
    } cases[] = {{"width", "layout.gif"}, {"pitch", "layout.gif"}, {"palette", "layout.gif"},
                 {"depth", "layout.gif"}, {"place", "layout.bmp"}, {"", "layout.gif"},
                 {"", "layout.bmp"}};
    for (const auto &c : cases) {
        writeFile(path("layout.cfg"), std::string(c.image) + " 1");
        const std::string label = std::string(c.attempt) + " " + c.image;
        const Verdict v = run(dir, {STRIPVIEW_BINARY, "layout.cfg"},
                              {"LD_PRELOAD=" + preloadable(HOSTILE_DECODER),
                               std::string("STRIPVIEW_TEST_ATTEMPT=") + c.attempt});
        if (*c.attempt == '\0') {
            EXPECT_TRUE(v.played) << label << ": " << v.outcome.err;
            continue;
        }
        EXPECT_EQ(v.outcome.exitStatus, 1) << label << ": signal " << v.outcome.signal;
        EXPECT_EQ(v.outcome.err, "ERROR: Cannot locate image '" + std::string(c.image) + "'!\n")
            << label;
    }
}

// A window the display refuses ends the program with its size and SDL's
// reason, or, where SDL gives none, the driver that gave none.
TEST_F(Hostile, RefusedWindowIsReported)
{
    writeFile(path("window.bmp"), bmp(12, 5, true));
    writeFile(path("window.cfg"), "window.bmp 3");
    const struct {
        const char *reason;
        const char *expect;
    } cases[] = {
        {"No mode fits.", "ERROR: Cannot open a 4x5 window: No mode fits!\n"},
        {"", "ERROR: Cannot open a 4x5 window: SDL's dummy video driver gave no reason!\n"},
    };
    for (const auto &c : cases) {
        const Verdict v = run(dir, {STRIPVIEW_BINARY, "window.cfg"},
                              {"LD_PRELOAD=" + preloadable(HOSTILE_DECODER),
                               std::string("STRIPVIEW_TEST_ATTEMPT=window:") + c.reason});
        EXPECT_EQ(v.outcome.exitStatus, 1) << c.reason;
        EXPECT_EQ(v.outcome.err, c.expect) << c.reason;
    }
}

// The limits hold in every state of the handover: a child that closes its
// pipe and runs on, before its layout or after its pixels, is ended at the
// limit with the decode line; so is one that seeks on past the file's end,
// which is no progress.
TEST_F(Hostile, LimitsHoldInEveryState)
{
    writeFile(path("linger.gif"), readFile(FIXTURES_DIR "/hostile/seed.gif"));
    writeFile(path("linger.cfg"), "linger.gif 1");
    for (const char *attempt : {"linger:before", "linger:after", "seek"}) {
        const Verdict v = run(dir, {STRIPVIEW_BINARY, "linger.cfg"},
                              {"LD_PRELOAD=" + preloadable(HOSTILE_DECODER),
                               std::string("STRIPVIEW_TEST_ATTEMPT=") + attempt});
        EXPECT_TRUE(v.outcome.finished) << attempt << ": not ended by the limits";
        EXPECT_EQ(v.outcome.exitStatus, 1) << attempt;
        EXPECT_EQ(v.outcome.err, "ERROR: Cannot decode image 'linger.gif' within 10 seconds!\n")
            << attempt;
        EXPECT_LT(v.outcome.seconds, decodeBoundSeconds) << attempt << ": ended by the bound";
        std::cout << "  " << attempt << ": " << v.outcome.seconds << " s\n";
    }
}

// What the decoding child is as it starts to decode, seen by the stand-in
// from inside: it leaves no core file however core dumps are set up (not
// dumpable, as a core_pattern that pipes the core to a program ignores the
// core limit; and the limit 0), and its own bound is on its processor time,
// which a stopped child does not spend, not on the clock's.
TEST_F(Hostile, DecodingChildsState)
{
    writeFile(path("state.bmp"), bmp(4, 2, true));
    writeFile(path("state.cfg"), "state.bmp 2");
    for (const char *attempt : {"undumpable", "cpu-bound"}) {
        const Verdict v = run(dir, {STRIPVIEW_BINARY, "state.cfg"},
                              {"LD_PRELOAD=" + preloadable(HOSTILE_DECODER),
                               std::string("STRIPVIEW_TEST_ATTEMPT=") + attempt});
        EXPECT_TRUE(v.played) << attempt << ": " << v.outcome.err;
    }
}

// A decoder that crashes where core dumps are on (ulimit -c unlimited, with
// core files in the working folder) leaves none there: it would hold the
// whole shared memory, 2 GiB, and take seconds to write.
TEST_F(Hostile, CrashingDecoderLeavesNoCoreFile)
{
    std::ifstream patternFile("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(patternFile, pattern);
    if (!pattern.empty() && (pattern[0] == '|' || pattern.find('/') != std::string::npos))
        GTEST_SKIP() << "core files go to '" << pattern
                     << "' here, not the working folder (Hostile.DecodingChildsState still "
                        "checks that the child leaves none)";
    struct rlimit core = {};
    getrlimit(RLIMIT_CORE, &core);
    if (core.rlim_max != RLIM_INFINITY && core.rlim_max < (rlim_t{4} << 30))
        GTEST_SKIP() << "core files are limited to " << core.rlim_max << " bytes here";
    const std::string folder = makeTempDir();
    writeFile(folder + "/crash.xpm", readFile(FIXTURES_DIR "/hostile/crashes-decoder.xpm"));
    writeFile(folder + "/crash.cfg", "crash.xpm 1");
    const struct rlimit unlimited = {core.rlim_max, core.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &unlimited), 0);
    const Verdict v = run(folder, {STRIPVIEW_BINARY, "crash.cfg"});
    setrlimit(RLIMIT_CORE, &core);
    EXPECT_EQ(v.outcome.exitStatus, 1);
    EXPECT_EQ(v.outcome.err, "ERROR: Cannot locate image 'crash.xpm'!\n");
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"crash.cfg", "crash.xpm"}));
    std::cout << "  refused after " << v.outcome.seconds << " s\n";
    removeTempDir(folder);
}

// The decoding child's process ID, once the program has one; -1 otherwise.
pid_t decodingChild(pid_t program)
{
    std::ifstream children("/proc/" + std::to_string(program) + "/task/" + std::to_string(program) +
                           "/children");
    pid_t child = -1;
    return children >> child ? child : -1;
}

// Whether pid has ended (gone, or a zombie its new parent has not reaped yet).
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Whether pid may gain no privileges (it has raised its wall), from Linux's
// /proc/PID/status.
bool underWall(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("NoNewPrivs:", 0) == 0)
            return line.find('1') != std::string::npos;
    return false;
}

// Neither limit counts a time the whole job was stopped, as Ctrl+Z stops
// the program and its child together (SIGSTOP here: the test's program is
// in a process group whose SIGTSTP the kernel would drop), stopped for
// longer than the limit: a decoder that reads no further is ended at 10
// seconds of the time it was not stopped, one that reads on for ever at 60,
// and the line names the limit that ended it.
TEST_F(Hostile, LimitsLeaveOutTheTimeTheJobWasStopped)
{
    writeFile(path("stopped.gif"), readFile(FIXTURES_DIR "/hostile/seed.gif"));
    writeFile(path("stopped.bmp"), bmp(4, 2, true) + std::string(512 * 1024, 'x'));
    const struct {
        const char *attempt;
        const char *file;
        std::chrono::seconds stopAt;
        int limit; // the limit that ends it, in seconds not stopped
    } cases[] = {
        {"hang", "stopped.gif", std::chrono::seconds(2), decodeSeconds},
        {"crawl:1000", "stopped.bmp", std::chrono::seconds(5), decodeBoundSeconds},
    };
    const auto stopFor = std::chrono::seconds(decodeSeconds + 2);
    for (const auto &c : cases) {
        writeFile(path("stopped.cfg"), std::string(c.file) + " 1");
        Child viewer =
            startChild(STRIPVIEW_BINARY, {STRIPVIEW_BINARY, "stopped.cfg"}, dir,
                       {"SDL_VIDEODRIVER=dummy", "LD_PRELOAD=" + preloadable(HOSTILE_DECODER),
                        std::string("STRIPVIEW_TEST_ATTEMPT=") + c.attempt},
                       {});
        pid_t decoder = -1;
        ASSERT_TRUE(waitFor([&] { return (decoder = decodingChild(viewer.pid)) > 0; }, 5000ms))
            << c.attempt;
        std::this_thread::sleep_until(viewer.started + c.stopAt);
        kill(decoder, SIGSTOP);
        kill(viewer.pid, SIGSTOP);
        std::this_thread::sleep_for(stopFor);
        const Clock::time_point resumed = Clock::now();
        kill(viewer.pid, SIGCONT);
        kill(decoder, SIGCONT);
        const Outcome o = finishChild(viewer, std::chrono::seconds(c.limit + 30));
        const double after =
            o.seconds - std::chrono::duration<double>(resumed - viewer.started).count();
        const double left = std::chrono::duration<double>(std::chrono::seconds(c.limit) - c.stopAt -
                                                          std::chrono::seconds(1))
                                .count();
        EXPECT_EQ(o.exitStatus, 1) << c.attempt;
        EXPECT_EQ(o.err, "ERROR: Cannot decode image '" + std::string(c.file) + "' within " +
                             std::to_string(c.limit) + " seconds!\n")
            << c.attempt;
        EXPECT_GE(after, left) << c.attempt << ": the stop was counted";
        std::cout << "  " << c.attempt << ": ended " << after << " s after the stop of "
                  << stopFor.count() << " s, " << o.seconds << " s after the start\n";
    }
}

// Nothing is left decoding when the program is killed in the middle of it.
TEST_F(Hostile, DecoderEndsWithTheProgram)
{
    const std::string self = std::to_string(getpid());
    if (!std::filesystem::exists("/proc/" + self + "/task/" + self + "/children"))
        GTEST_SKIP() << "needs /proc/PID/task/PID/children (Linux) to find the decoding child";
    writeFile(path("endless.gif"), readFile(FIXTURES_DIR "/hostile/hangs-decoder.gif"));
    writeFile(path("endless.cfg"), "endless.gif 1");
    Child viewer = startChild(STRIPVIEW_BINARY, {STRIPVIEW_BINARY, "endless.cfg"}, dir,
                              {"SDL_VIDEODRIVER=dummy"}, {});
    pid_t decoder = -1;
    ASSERT_TRUE(waitFor([&] { return (decoder = decodingChild(viewer.pid)) > 0; }, 5000ms));
    // The child raises its wall just before it decodes: from then on it is decoding.
    EXPECT_TRUE(waitFor([&] { return underWall(decoder); }, 5000ms))
        << "decoder " << decoder << " never began decoding";
    EXPECT_FALSE(ended(decoder)) << "the endless decoder ended by itself";
    kill(viewer.pid, SIGKILL);
    const Outcome o = finishChild(viewer, deadline);
    EXPECT_EQ(o.signal, SIGKILL);
    EXPECT_TRUE(waitFor([&] { return ended(decoder); }, 5000ms))
        << "decoder " << decoder << " still running";
}

} // namespace
