// The decode in a child process on Windows, which has no fork: the program
// starts itself again before SDL starts, in a job, with a restricted token
// at low integrity (wall_windows.h), no console and only four handles: the
// strip open for reading, a section for the pixels, the pipe it reads its
// orders from as standard input and the pipe it writes the layout to as
// standard output. The child knows it is the decoder from those orders
// alone, which only a parent can hand it. Meanwhile SDL starts in the
// program, which then watches the child's progress through the file they
// share until the child has ended, checks the layout against the section
// and makes the surface over it, where no one else can write any more.
#include "handover.h"
#include "platform_windows.h"
#include "wall_windows.h"
#include "walled_decode.h"

#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

using Clock = std::chrono::steady_clock;

// What the program hands the child through its standard input.
struct Orders {
    char magic[16];
    std::uint64_t image;   // the strip, open for reading: a file
    std::uint64_t section; // for the pixels
    char type[16];         // the name's extension, as IMG_Load takes it
};
static const char ordersMagic[16] = "stripview-child";

// The section's size: the largest strip, a page apart from the rest.
static constexpr std::uint64_t sectionBytes = maxStripBytes;

// What the child may commit: its program and libraries, the decoder's own
// surface of the largest strip and its copy in the section, and the
// decoder's room.
static constexpr std::uint64_t childMemoryBytes =
    2 * maxStripBytes + 2 * (std::uint64_t{256} << 20);

// The load under way: set by startLoad, cleared by finishLoad.
static HANDLE child = nullptr;
static HANDLE job = nullptr;
static HANDLE image = INVALID_HANDLE_VALUE;
static HANDLE section = nullptr;
static HANDLE layoutIn = nullptr;
static Clock::time_point started;
// The view the strip's pixels stay in, mapped by finishLoad.
static void *view = nullptr;

static bool writeAll(HANDLE out, const void *data, DWORD size)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(out, at, size, &written, nullptr) || written == 0)
            return false;
        at += written;
        size -= written;
    }
    return true;
}

// The strip as SDL_image reads it: through the one handle, never by name.
static int seekImage(SDL_RWops *source, int offset, int whence)
{
    const DWORD how = whence == RW_SEEK_SET   ? FILE_BEGIN
                      : whence == RW_SEEK_CUR ? FILE_CURRENT
                                              : FILE_END;
    LARGE_INTEGER distance = {};
    distance.QuadPart = offset;
    LARGE_INTEGER at = {};
    if (!SetFilePointerEx(source->hidden.unknown.data1, distance, &at, how) ||
        at.QuadPart > 0x7FFFFFFF)
        return -1;
    return static_cast<int>(at.QuadPart);
}

static int readImage(SDL_RWops *source, void *into, int size, int count)
{
    if (size <= 0 || count <= 0)
        return 0;
    const std::uint64_t wanted = static_cast<std::uint64_t>(size) * static_cast<unsigned>(count);
    if (wanted > 0x7FFFFFFF)
        return -1;
    DWORD got = 0;
    if (!ReadFile(source->hidden.unknown.data1, into, static_cast<DWORD>(wanted), &got, nullptr))
        return -1;
    return static_cast<int>(got / static_cast<unsigned>(size));
}

static int writeImage(SDL_RWops * /*source*/, const void * /*from*/, int /*size*/, int /*count*/)
{
    return -1;
}

static int closeImage(SDL_RWops *source)
{
    SDL_FreeRW(source);
    return 0;
}

#ifdef STRIPVIEW_TEST_DECODER
// The tests' stand-ins (tests/hostile_child_windows.cpp), in their build of
// the program alone: a hostile decoder in the child, a crash in the program.
void tryWhatTheTestAsks();
void crashWhereTheTestAsks();
#endif

// The child, from its orders on: decodes the strip once and hands the
// layout back to layoutOut; the pixels go into the section, mapped at into.
// Its status: 0 when it handed a strip back.
static int decodeAsChild(HANDLE strip, void *into, const char *type, HANDLE layoutOut)
{
    SDL_RWops *source = raiseChildWall() ? SDL_AllocRW() : nullptr;
    if (!source)
        return 1;
    source->seek = seekImage;
    source->read = readImage;
    source->write = writeImage;
    source->close = closeImage;
    source->hidden.unknown.data1 = strip;
#ifdef STRIPVIEW_TEST_DECODER
    tryWhatTheTestAsks();
#endif
    SDL_Surface *decoded = IMG_LoadTyped_RW(source, 1, const_cast<char *>(type));
    if (!decoded)
        return 1;
    StripLayout layout = describeSurface(decoded);
    const std::uint64_t bytes = layoutPixelBytes(layout);
    if (bytes > sectionBytes ||
        (bytes > 0 && !VirtualAlloc(into, static_cast<SIZE_T>(bytes), MEM_COMMIT, PAGE_READWRITE)))
        return 1;
    if (bytes > 0)
        std::memcpy(into, decoded->pixels, static_cast<std::size_t>(bytes));
    layout.pixelsAt = 0;
    return writeAll(layoutOut, &layout, sizeof layout) ? 0 : 1;
}

void decodeIfChild()
{
    // Only a pipe its parent filled before it started: a user's pipe may
    // hold anything, or nothing yet, and is never waited for.
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD available = 0;
    if (!in || in == INVALID_HANDLE_VALUE || GetFileType(in) != FILE_TYPE_PIPE ||
        !PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) || available < sizeof(Orders))
        return;
    Orders orders = {};
    DWORD got = 0;
    if (!ReadFile(in, &orders, sizeof orders, &got, nullptr) || got != sizeof orders ||
        std::memcmp(orders.magic, ordersMagic, sizeof ordersMagic) != 0 || !out ||
        GetFileType(out) != FILE_TYPE_PIPE)
        return;
    // The handles must be the parent's: a file, and a section to map.
    const auto strip = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(orders.image));
    const auto pixels = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(orders.section));
    void *into = GetFileType(strip) == FILE_TYPE_DISK
                     ? MapViewOfFile(pixels, FILE_MAP_WRITE, 0, 0, 0)
                     : nullptr;
    if (!into)
        return;
    char type[sizeof orders.type + 1] = {};
    std::memcpy(type, orders.type, sizeof orders.type);
    // Whatever the decoder does to itself, the child ends here, with no
    // library's clean-up run on a heap it may have broken.
    TerminateProcess(GetCurrentProcess(),
                     static_cast<UINT>(decodeAsChild(strip, into, type[0] ? type : nullptr, out)));
}

static void closeLoad()
{
    for (HANDLE *handle : {&child, &job, &section, &layoutIn}) {
        if (*handle)
            CloseHandle(*handle);
        *handle = nullptr;
    }
    if (image != INVALID_HANDLE_VALUE)
        CloseHandle(image);
    image = INVALID_HANDLE_VALUE;
}

// Starts the child, suspended, in the job, with the restricted token and
// only the four handles; false when any of it cannot be set up.
static bool startChild(HANDLE ordersIn, HANDLE layoutOut)
{
    wchar_t program[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4)
        return false;
    std::wstring commandLine = L"\"" + std::wstring(program, length) + L"\"";

    HANDLE handles[] = {ordersIn, layoutOut, image, section};
    SIZE_T listBytes = 0;
    InitializeProcThreadAttributeList(nullptr, 2, 0, &listBytes);
    std::string listBuffer(listBytes, '\0');
    auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
    if (!InitializeProcThreadAttributeList(list, 2, 0, &listBytes))
        return false;
    DWORD childPolicy = PROCESS_CREATION_CHILD_PROCESS_RESTRICTED;
    bool ready = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                           sizeof handles, nullptr, nullptr) != 0;
    // Windows before 10 has no child-process policy; the job's one process holds there.
    if (ready && !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_CHILD_PROCESS_POLICY,
                                            &childPolicy, sizeof childPolicy, nullptr, nullptr))
        ready = GetLastError() == ERROR_NOT_SUPPORTED || GetLastError() == ERROR_INVALID_PARAMETER;

    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = ordersIn;
    startup.StartupInfo.hStdOutput = layoutOut;
    startup.StartupInfo.hStdError = nullptr;
    startup.lpAttributeList = list;
    HANDLE token = ready ? decoderToken() : nullptr;
    job = token ? decoderJob(childMemoryBytes) : nullptr;
    PROCESS_INFORMATION started = {};
    // No console: the child must not count as a second process on the
    // program's, nor open one of its own.
    const bool made =
        job && CreateProcessAsUserW(token, nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                    CREATE_SUSPENDED | DETACHED_PROCESS |
                                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                                    nullptr, nullptr, &startup.StartupInfo, &started);
    DeleteProcThreadAttributeList(list);
    if (token)
        CloseHandle(token);
    if (!made)
        return false;
    child = started.hProcess;
    const bool running = AssignProcessToJobObject(job, child) &&
                         ResumeThread(started.hThread) != static_cast<DWORD>(-1);
    CloseHandle(started.hThread);
    if (!running)
        TerminateProcess(child, 1);
    return running;
}

bool startLoad(const std::string &imagePath)
{
    Orders orders = {};
    std::memcpy(orders.magic, ordersMagic, sizeof ordersMagic);
    if (const std::size_t dot = imagePath.rfind('.');
        dot != std::string::npos && imagePath.size() - dot - 1 < sizeof orders.type)
        std::memcpy(orders.type, imagePath.data() + dot + 1, imagePath.size() - dot - 1);

    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    image = CreateFileW(widened(imagePath).c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (image == INVALID_HANDLE_VALUE || GetFileType(image) != FILE_TYPE_DISK) {
        closeLoad();
        return false;
    }
    // Reserved, not committed: the child commits what its pixels take.
    section = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE | SEC_RESERVE,
                                 static_cast<DWORD>(sectionBytes >> 32),
                                 static_cast<DWORD>(sectionBytes), nullptr);
    HANDLE ordersIn = nullptr, ordersOut = nullptr, layoutOut = nullptr;
    bool ready = section && CreatePipe(&ordersIn, &ordersOut, &inherited, sizeof orders) &&
                 CreatePipe(&layoutIn, &layoutOut, &inherited, 0);
    if (ready) {
        SetHandleInformation(ordersOut, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(layoutIn, HANDLE_FLAG_INHERIT, 0);
        orders.image = reinterpret_cast<std::uintptr_t>(image);
        orders.section = reinterpret_cast<std::uintptr_t>(section);
        // Written before the child starts, so that it finds all of it there.
        ready = writeAll(ordersOut, &orders, sizeof orders) && startChild(ordersIn, layoutOut);
    }
    for (HANDLE end : {ordersIn, ordersOut, layoutOut})
        if (end)
            CloseHandle(end);
    if (!ready) {
        closeLoad();
        return false;
    }
    started = Clock::now();
    return true;
}

// The file pointer the program shares with the child, read without being
// moved: SetFilePointerEx would set it again and race the child's reads.
struct FilePosition {
    LARGE_INTEGER at;
};
using QueryFile = LONG(WINAPI *)(HANDLE, void *status, void *into, ULONG size, int kind);
constexpr int filePositionInformation = 14;

// How far the child has come: how far it has read into the file they
// share, no further than its end.
static std::uint64_t progress()
{
    static const auto query = reinterpret_cast<QueryFile>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    std::uint64_t status[2] = {};
    FilePosition position = {};
    LARGE_INTEGER size = {};
    if (!query || query(image, status, &position, sizeof position, filePositionInformation) < 0 ||
        !GetFileSizeEx(image, &size))
        return 0;
    return static_cast<std::uint64_t>(
        std::max<LONGLONG>(0, std::min(position.at.QuadPart, size.QuadPart)));
}

// What has come from the child so far.
struct Handover {
    StripLayout layout = {};
    std::size_t layoutBytes = 0;
    bool broken = false; // more than a layout
};

// Reads what the pipe holds now, without waiting: the layout, then only
// its end.
static void readPipe(Handover &h)
{
    DWORD available = 0;
    while (PeekNamedPipe(layoutIn, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char chunk[sizeof(StripLayout) + 1];
        DWORD got = 0;
        const DWORD asked = std::min<DWORD>(available, sizeof chunk - h.layoutBytes);
        if (!ReadFile(layoutIn, chunk, asked, &got, nullptr) || got == 0)
            return;
        const std::size_t left = sizeof h.layout - h.layoutBytes;
        const std::size_t taken = std::min<std::size_t>(left, got);
        std::memcpy(reinterpret_cast<char *>(&h.layout) + h.layoutBytes, chunk, taken);
        h.layoutBytes += taken;
        if (got > left) {
            h.broken = true;
            return;
        }
    }
}

// Takes what the child hands over until it has ended; false when it does
// not end within the limits, and then the job is ended.
static bool receive(Handover &h)
{
    std::uint64_t furthest = 0;
    Clock::time_point lastProgress = started;
    while (WaitForSingleObject(child, 20) == WAIT_TIMEOUT) {
        readPipe(h);
        const Clock::time_point now = Clock::now();
        if (const std::uint64_t at = progress(); at > furthest) {
            furthest = at;
            lastProgress = now;
        }
        if (h.broken || now - lastProgress >= std::chrono::seconds(decodeSeconds) ||
            now - started >= std::chrono::seconds(decodeBoundSeconds)) {
            TerminateJobObject(job, 1);
            WaitForSingleObject(child, INFINITE);
            if (!h.broken)
                return false;
        }
    }
    readPipe(h);
    return true;
}

// The strip over the pixels the child left in the section, mapped rather
// than copied, once they hold together there; null otherwise.
static SDL_Surface *mappedStrip(const StripLayout &layout)
{
    const std::uint64_t bytes = layoutPixelBytes(layout);
    if (!layoutHolds(layout, bytes, maxStripBytes) || layout.pixelsAt != 0 || bytes > sectionBytes)
        return nullptr;
    if (bytes == 0)
        return surfaceFor(layout, nullptr);
    void *at = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(bytes));
    // Pages the child left uncommitted would fault when read: commit them
    // (to zeros where it wrote nothing).
    if (!at || !VirtualAlloc(at, static_cast<SIZE_T>(bytes), MEM_COMMIT, PAGE_READWRITE)) {
        if (at)
            UnmapViewOfFile(at);
        return nullptr;
    }
    SDL_Surface *strip = surfaceFor(layout, at);
    if (!strip) {
        UnmapViewOfFile(at);
        return nullptr;
    }
    view = at;
    return strip;
}

// The child's region always holds the largest strip here: no strip is too large.
StripLimit stripLimit()
{
    return {0, maxStripBytes};
}

SDL_Surface *finishLoad(LoadEnd &end)
{
    end = LoadEnd::refused;
    if (!child)
        return nullptr;
    Handover h;
    const bool inTime = receive(h);
    DWORD status = 1;
    GetExitCodeProcess(child, &status);
    SDL_Surface *strip = nullptr;
    // The child must have ended well, and every byte must be accounted for.
    if (inTime && !h.broken && h.layoutBytes == sizeof h.layout && status == 0)
        strip = mappedStrip(h.layout);
    end = !inTime ? LoadEnd::tooSlow : strip ? LoadEnd::loaded : LoadEnd::refused;
    closeLoad();
#ifdef STRIPVIEW_TEST_DECODER
    crashWhereTheTestAsks();
#endif
    return strip;
}

void releaseStrip(SDL_Surface *strip)
{
    if (strip && view && strip->pixels == view) {
        strip->flags |= SDL_PREALLOC;
        SDL_FreeSurface(strip);
        UnmapViewOfFile(view);
        view = nullptr;
        return;
    }
    SDL_FreeSurface(strip);
}
