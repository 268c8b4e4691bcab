// The platform's bodies on Windows: the C library's POSIX names are missing
// or differ (no setenv, no sigaction), main's argv is in the ANSI code page,
// and a console is written in UTF-16.
#include "platform_windows.h"
#include "messages.h"
#include "platform.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <string>
#include <vector>

std::wstring widened(const std::string &text)
{
    if (text.empty())
        return L"";
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

static std::string narrowed(const wchar_t *wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return "";
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.pop_back(); // the terminating NUL
    return text;
}

void writeLineTo(HANDLE out, const std::string &text)
{
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        // A console shows UTF-16 whatever its code page; its line end is LF too.
        const std::wstring wide = widened(text);
        DWORD written = 0;
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

static LONG WINAPI endWithFailure(EXCEPTION_POINTERS * /*exception*/)
{
    TerminateProcess(GetCurrentProcess(), 1);
    return EXCEPTION_EXECUTE_HANDLER;
}

void endCrashesWithFailure()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(endWithFailure);
}

void openStandardDescriptors()
{
    // A program started without standard handles (from a service, say) has
    // descriptors 0 to 2 unbound: NUL takes them, as /dev/null does elsewhere.
    const char *const modes[] = {"r", "w", "w"};
    FILE *const streams[] = {stdin, stdout, stderr};
    for (int fd = 0; fd <= 2; ++fd)
        if (_get_osfhandle(fd) == -1)
            (void)!freopen("NUL", modes[fd], streams[fd]);
}

std::vector<std::string> commandLine(int /*argc*/, char * /*argv*/[])
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide && i < count; ++i)
        arguments.push_back(narrowed(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::FILE *openForReading(const std::string &path)
{
    // Binary: in text mode the C library would end the file at a Ctrl+Z
    // byte and fold CR LF.
    return _wfopen(widened(path).c_str(), L"rb");
}

void writeStandardError(const std::string &text)
{
    writeLineTo(GetStdHandle(STD_ERROR_HANDLE), text);
}

void holdTheMessage()
{
    // Started from a terminal, the console holds the terminal's process too.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1)
        return;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    writeStandardError("Press a key to close this window.\n");
    FlushConsoleInputBuffer(in);
    SetConsoleMode(in, 0);
    for (;;) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(in, &record, 1, &read) || read == 0)
            return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            return;
    }
}

SdlStack loadedSdlStack()
{
    if (GetModuleHandleW(L"SDL3.dll"))
        return SdlStack::compatOnSdl3;
    return GetModuleHandleW(L"SDL2.dll") ? SdlStack::compatOnSdl2 : SdlStack::classic;
}

void setLibraryDefaults()
{
    // The zip's build loads SDL's libraries at the first call into them,
    // not before main: the decoding child, which has to load them too, has
    // started by now and loads them meanwhile (under Wine that takes each
    // process tens of milliseconds). Loaded here, what SDL.dll loads under
    // it is known, and a missing library ends the program with a line, not
    // with a crash at the first call into it or the child's refusal.
    for (const char *library : {"SDL.dll", "SDL_image.dll"})
        if (!LoadLibraryA(library))
            std::exit(
                fail(std::string("ERROR: Cannot start SDL: ") + library + " cannot be loaded!"));
    StartupFacts facts;
    facts.stack = loadedSdlStack();
    facts.target = expectedVideoTarget(facts.stack, std::getenv("SDL_VIDEODRIVER"), false, false);
    facts.videoDriverNamed = isSet("SDL_VIDEODRIVER");
    facts.openGlAsked =
        asksForOpenGl(std::getenv("SDL_RENDER_DRIVER"), std::getenv("SDL_FRAMEBUFFER_ACCELERATION"),
                      std::getenv("SDL_OPENGL_LIBRARY"));
    // SDL on Windows knows no D-Bus.
    facts.sessionBusFound = true;
    // _putenv_s sets the process's environment too, which SDL reads.
    for (const LibraryDefault &variable : libraryDefaults(facts))
        if (!isSet(variable.name))
            _putenv_s(variable.name, variable.value.c_str());
}

using Handler = void (*)(int);
static Handler startupInterrupt = SIG_DFL;
static Handler startupTerminate = SIG_DFL;

void keepStartupSignals()
{
    startupInterrupt = signal(SIGINT, SIG_DFL);
    signal(SIGINT, startupInterrupt);
    startupTerminate = signal(SIGTERM, SIG_DFL);
    signal(SIGTERM, startupTerminate);
}

void restoreStartupSignals()
{
    signal(SIGINT, startupInterrupt);
    signal(SIGTERM, startupTerminate);
}

// The strip is loaded before SDL starts here, so nothing of SDL's can come
// before its line.
void holdStandardError() {}

void releaseStandardError(bool /*write*/) {}
