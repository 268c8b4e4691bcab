// The guard on Windows, which has no fork: the decode in the process, before
// SDL starts. It has no sigaction, sigaltstack or alarm either: an
// unhandled-exception filter for the decoder's crashes, the C library's
// SIGABRT for its aborts, and a watcher thread for the decode limit. The
// watcher is the program's one thread beside the main one, for the length of
// the decode; GCC's win32 thread model has no std::thread, so it is the
// system's own.
#include "platform_windows.h"
#include "walled_decode.h"

#include <SDL_image.h>

#include <csignal>
#include <fcntl.h>
#include <io.h>

// What the handlers use: set before they are installed, only read by them.
static HANDLE reportTo = INVALID_HANDLE_VALUE;
static const std::string *crashText = nullptr;
static const std::string *slowText = nullptr;
// 0 while decoding; whoever moves it first, the decode ending (1) or the
// watcher (2), decides how the load ends.
static volatile LONG decodeState = 0;

// Writes line where standard error was and ends the process with status 1,
// whatever state the decoder left its heap in.
static void endWith(const std::string &line)
{
    writeLineTo(reportTo, line);
    TerminateProcess(GetCurrentProcess(), 1);
}

static LONG WINAPI onCrash(EXCEPTION_POINTERS * /*exception*/)
{
    endWith(*crashText);
    return EXCEPTION_EXECUTE_HANDLER;
}

extern "C" void onAbort(int /*signal*/)
{
    endWith(*crashText);
}

static DWORD WINAPI watchDecode(LPVOID finished)
{
    if (WaitForSingleObject(finished, decodeSeconds * 1000) == WAIT_TIMEOUT &&
        InterlockedCompareExchange(&decodeState, 2, 0) == 0)
        endWith(*slowText);
    return 0;
}

// The load's result, from startLoad to finishLoad.
static SDL_Surface *loaded = nullptr;

bool startLoad(const std::string &imagePath, const std::string &crashLine,
               const std::string &slowLine)
{
    crashText = &crashLine;
    slowText = &slowLine;
    decodeState = 0;

    // The handlers write to a copy of standard error (replacing descriptor 2
    // closes its handle); the decoders' lines go to NUL.
    const int realErr = _dup(2);
    reportTo = realErr >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(realErr))
                            : GetStdHandle(STD_ERROR_HANDLE);
    const int nul = realErr >= 0 ? _open("NUL", _O_WRONLY) : -1;
    if (nul >= 0) {
        _dup2(nul, 2);
        _close(nul);
    }

    const LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = SetUnhandledExceptionFilter(onCrash);
    const auto previousAbort = signal(SIGABRT, onAbort);
    const HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE watcher =
        finished ? CreateThread(nullptr, 0, watchDecode, finished, 0, nullptr) : nullptr;

    loaded = IMG_Load(imagePath.c_str());

    // The watcher may have won already, ending the process.
    InterlockedCompareExchange(&decodeState, 1, 0);
    if (watcher) {
        SetEvent(finished);
        WaitForSingleObject(watcher, INFINITE);
        CloseHandle(watcher);
    }
    if (finished)
        CloseHandle(finished);
    signal(SIGABRT, previousAbort);
    SetUnhandledExceptionFilter(previousFilter);
    if (realErr >= 0) {
        _dup2(realErr, 2);
        _close(realErr);
        SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    }
    reportTo = INVALID_HANDLE_VALUE;
    return loaded != nullptr;
}

SDL_Surface *finishLoad(LoadEnd &end)
{
    end = loaded ? LoadEnd::loaded : LoadEnd::refused;
    SDL_Surface *strip = loaded;
    loaded = nullptr;
    return strip;
}

void releaseStrip(SDL_Surface *strip)
{
    SDL_FreeSurface(strip);
}
