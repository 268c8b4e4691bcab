// A bounded mutation campaign through the real program and its walled
// decode, on SDL's dummy driver: byte flips, truncations and length lies of
// the layout fixtures and the hostile seeds, for STRIPVIEW_FUZZ_WALL_SECONDS
// (default 120). Each run either plays or ends with one of the program's
// lines and status 1; anything else is a fault: a crash, two lines or one of
// no known kind, a run past the decode limits, a process left behind, a file
// written in the working folder or $HOME, or resident memory far above any
// strip's. Faulting mutants are kept in STRIPVIEW_FUZZ_WALL_KEEP (default
// wall-faults in the working folder) to be tried again by hand.
#include "child_process.h"
#include "test_surfaces.h"

#include <gtest/gtest.h>

#include "walled_decode.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The seeds: every layout fixture and every hostile seed, by name.
std::vector<fs::path> seeds()
{
    std::vector<fs::path> out;
    for (const char *folder : {"/handover", "/hostile"})
        for (const auto &entry : fs::directory_iterator(std::string(FIXTURES_DIR) + folder))
            if (entry.path().extension() != ".py")
                out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

// One of the three kinds of mutation, on bytes.
std::string mutate(std::string bytes, std::mt19937 &random, std::string &kind)
{
    if (bytes.empty())
        return bytes;
    switch (random() % 3) {
    case 0: {
        kind = "flips";
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i)
            bytes[random() % bytes.size()] ^= static_cast<char>(1 + random() % 255);
        break;
    }
    case 1:
        kind = "truncation";
        bytes.resize(random() % bytes.size());
        break;
    default: {
        // A size, count or offset field made to lie: 2 or 4 bytes, either
        // byte order, set to a value near a boundary.
        kind = "length lie";
        static const std::uint32_t lies[] = {0,      1,          0x7F,       0xFF,
                                             0x100,  0x7FFF,     0xFFFF,     0x10000,
                                             0x3FFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        const std::uint32_t lie = lies[random() % (sizeof lies / sizeof *lies)];
        const std::size_t width = random() % 2 ? 4 : 2;
        if (bytes.size() < width)
            break;
        const std::size_t at = random() % (bytes.size() - width + 1);
        const bool big = random() % 2;
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t shift = 8 * (big ? width - 1 - i : i);
            bytes[at + i] = static_cast<char>((lie >> shift) & 0xFF);
        }
    }
    }
    return bytes;
}

// Whether text is one of the program's lines for strip in mutant.cfg with
// the count 1: the image, the decode, the height, the count, the window.
bool knownRefusal(const std::string &err, const std::string &strip)
{
    const std::string quoted = "'" + strip + "'";
    for (const int seconds : {decodeSeconds, decodeBoundSeconds})
        if (err == "ERROR: Cannot decode image " + quoted + " within " + std::to_string(seconds) +
                       " seconds!\n")
            return true;
    if (err == "ERROR: Cannot locate image " + quoted + "!\n")
        return true;
    const auto startsAndEnds = [&](const std::string &start, const std::string &end) {
        return err.rfind(start, 0) == 0 && err.size() >= start.size() + end.size() &&
               err.compare(err.size() - end.size(), end.size(), end) == 0 &&
               err.find('\n') == err.size() - 1;
    };
    return startsAndEnds("ERROR: Image " + quoted + " is ",
                         " pixels high: expected at most 32767!\n") ||
           startsAndEnds("ERROR: Image " + quoted + " is ", " pixels: an empty image!\n") ||
           startsAndEnds("ERROR: Invalid frame count '1' in config file 'mutant.cfg'", "!\n") ||
           startsAndEnds("ERROR: Cannot open a ", "!\n") ||
           startsAndEnds("ERROR: Cannot create a ", "!\n");
}

// The processes, other than those of this campaign, that carry marker in
// their environment.
bool processLeft(const std::string &marker)
{
    DIR *proc = opendir("/proc");
    bool found = false;
    while (dirent *entry = proc ? readdir(proc) : nullptr) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const std::string environment =
            readFile(std::string("/proc/") + entry->d_name + "/environ");
        found = found || environment.find(marker + '\0') != std::string::npos;
    }
    if (proc)
        closedir(proc);
    return found;
}

// The names in dir.
std::vector<std::string> namesIn(const fs::path &dir)
{
    std::vector<std::string> out;
    for (const auto &entry : fs::directory_iterator(dir))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

long peakChildKiB()
{
    struct rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

TEST(WallFuzz, EveryMutantPlaysOrIsRefused)
{
    const char *asked = std::getenv("STRIPVIEW_FUZZ_WALL_SECONDS");
    const auto budget = std::chrono::seconds(asked && *asked ? std::atoi(asked) : 120);
    const char *keepAsked = std::getenv("STRIPVIEW_FUZZ_WALL_KEEP");
    const fs::path keep = keepAsked && *keepAsked ? keepAsked : "wall-faults";
    const std::vector<fs::path> from = seeds();
    ASSERT_FALSE(from.empty());
    const unsigned seed = static_cast<unsigned>(std::random_device()());
    std::cout << "  seed " << seed << ", " << from.size() << " files, " << budget.count() << " s\n";
    std::mt19937 random(seed);
    // Far above the pixels of any strip SDL_image can make of a mutant of
    // these small files, and below what one of the largest strips needs.
    constexpr long memoryBoundKiB = 512 * 1024;

    const std::string work = makeTempDir();
    const std::string home = makeTempDir();
    std::map<std::string, int> ends;
    int faults = 0, runs = 0;
    double longest = 0;
    const auto begun = Clock::now();
    while (Clock::now() - begun < budget) {
        const fs::path &origin = from[random() % from.size()];
        std::string kind;
        const std::string bytes = mutate(readFile(origin), random, kind);
        const std::string strip = "mutant" + origin.extension().string();
        for (const std::string &name : namesIn(work))
            fs::remove_all(fs::path(work) / name);
        writeFile(work + "/" + strip, bytes);
        writeFile(work + "/mutant.cfg", strip + " 1");
        const std::string marker =
            "STRIPVIEW_FUZZ_RUN=" + std::to_string(getpid()) + "." + std::to_string(runs++);
        Child child = startChild(STRIPVIEW_BINARY, {STRIPVIEW_BINARY, "mutant.cfg"}, work,
                                 {"SDL_VIDEODRIVER=dummy", "HOME=" + home, marker}, {}, withProbe);
        const auto limit = std::chrono::seconds(decodeBoundSeconds + 10);
        const bool played = waitForFlips(child, 1, limit) && stillRunning(child);
        if (played)
            kill(child.pid, SIGTERM);
        const Outcome o = finishChild(child, limit);
        longest = std::max(longest, o.seconds);

        std::string fault;
        if (!o.finished)
            fault = "past the limits";
        else if (played && (o.signal != SIGTERM || !o.err.empty()))
            fault = "played, then signal " + std::to_string(o.signal) + ": " + o.err;
        else if (!played && o.signal != 0)
            fault = "signal " + std::to_string(o.signal);
        else if (!played && (o.exitStatus != 1 || !knownRefusal(o.err, strip)))
            fault = "status " + std::to_string(o.exitStatus) + ": " + o.err.substr(0, 200);
        else if (o.seconds > decodeSeconds + 5)
            fault = "ended after " + std::to_string(o.seconds) + " s";
        if (fault.empty() && waitFor([&] { return !processLeft(marker); }, 2000ms) == false)
            fault = "a process left running";
        std::vector<std::string> written = {"mutant.cfg", strip};
        std::sort(written.begin(), written.end());
        if (fault.empty() && namesIn(work) != written)
            fault = "a file written in the working folder";
        if (fault.empty() && !namesIn(home).empty())
            fault = "a file written in $HOME";
        if (fault.empty() && peakChildKiB() > memoryBoundKiB)
            fault = "resident " + std::to_string(peakChildKiB() / 1024) + " MiB";
        if (!fault.empty()) {
            ++faults;
            fs::create_directories(keep);
            const fs::path kept = keep / ("fault-" + std::to_string(runs) + strip.substr(6));
            writeFile(kept.string(), bytes);
            ADD_FAILURE() << kept.string() << " (" << kind << " of " << origin.filename().string()
                          << "): " << fault;
            // A process left behind would count against every later run.
            if (fault == "a process left running")
                break;
        }
        ++ends[played                                      ? "plays"
               : o.err.find("decode") != std::string::npos ? "decode line"
                                                           : "refused"];
    }
    removeTempDir(work);
    removeTempDir(home);
    std::cout << "  " << runs << " runs:";
    for (const auto &[end, count] : ends)
        std::cout << " " << end << " " << count << ",";
    std::cout << " faults " << faults << "; longest " << longest << " s, highest resident "
              << peakChildKiB() / 1024 << " MiB\n";
}

} // namespace
