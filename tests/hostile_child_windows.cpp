// Built into stripview_hostile.exe, the Windows tests' stand-in for a
// hostile or broken decoder: in the decoding child, behind its wall and
// before the real decode, it does what STRIPVIEW_TEST_ATTEMPT says:
//   crash          writes through a null pointer
//   heap           writes on past the end of a block of the heap, over the
//                  blocks after it, until it runs out of the heap (as the GIF
//                  decoder's LZW buffer overflows)
//   loop           never ends, reading nothing
//   program:PATH   starts cmd.exe to write PATH, and waits 3 s for it
//   file:PATH      creates PATH
// and, with after-load, the program itself crashes once the load has ended,
// where SDL's start-up once crashed on a heap a decoder had broken. Once
// the real decode is done, it hands the pixels over as asked:
//   place:N        N bytes into the shared memory
//   slow-pixels    a page at a time, two seconds apart, reading nothing more
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// What STRIPVIEW_TEST_ATTEMPT says: the part before its first colon, and the rest.
static std::string asked(std::string &argument)
{
    const char *attempt = std::getenv("STRIPVIEW_TEST_ATTEMPT");
    const std::string text = attempt ? attempt : "";
    const std::size_t colon = text.find(':');
    argument = colon == std::string::npos ? "" : text.substr(colon + 1);
    return text.substr(0, colon);
}

void tryWhatTheTestAsks()
{
    std::string argument;
    const std::string what = asked(argument);
    if (what == "crash") {
        *static_cast<volatile int *>(nullptr) = 1;
    } else if (what == "heap") {
        auto *block = static_cast<volatile unsigned char *>(std::malloc(64));
        for (std::size_t at = 0;; ++at)
            block[at] = 0xA5;
    } else if (what == "loop") {
        for (volatile unsigned spin = 0;; spin = spin + 1) {
        }
    } else if (what == "program") {
        std::string command = "cmd.exe /c echo started > \"" + argument + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &started)) {
            WaitForSingleObject(started.hProcess, 3000);
            CloseHandle(started.hProcess);
            CloseHandle(started.hThread);
        }
    } else if (what == "file") {
        const HANDLE file = CreateFileA(argument.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, "written", 7, &written, nullptr);
            CloseHandle(file);
        }
    }
}

void placeAsTheTestAsks(std::uint64_t &place, std::uint64_t &step, DWORD &pause)
{
    std::string argument;
    const std::string what = asked(argument);
    if (what == "place") {
        place = std::strtoull(argument.c_str(), nullptr, 10);
    } else if (what == "slow-pixels") {
        step = 4096;
        pause = 2000;
    }
}

void crashWhereTheTestAsks()
{
    std::string argument;
    if (asked(argument) == "after-load")
        *static_cast<volatile int *>(nullptr) = 1;
}
