// The decoding child on Windows, which has no fork: the program starts
// itself again before SDL starts, in a job, with a restricted token at low
// integrity (wall_windows.h), no console and only four handles: the strip
// open for reading, a section for the pixels, the pipe it reads its orders
// from as standard input and the pipe it writes the layout to as standard
// output. The child knows it is the decoder from those orders alone, which
// only a parent can hand it. The program watches it (decode_watch.cpp)
// through the file they share and the section's pages it commits.
#include "decode_child.h"
#include "decode_watch.h"
#include "handover.h"
#include "unicode_windows.h"
#include "wall_windows.h"
#include "walled_decode.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The load under way: set by startLoad, cleared by closeChild.
static HANDLE child = nullptr;
static HANDLE job = nullptr;
static HANDLE image = INVALID_HANDLE_VALUE;
static HANDLE section = nullptr;
static HANDLE layoutIn = nullptr;
// The view the strip's pixels stay in, mapped by mapShared.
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
// The tests' stand-in (tests/hostile_child_windows.cpp), in their build of
// the program alone: a hostile decoder in the child, and where and how
// slowly it hands its pixels over.
void tryWhatTheTestAsks();
void placeAsTheTestAsks(std::uint64_t &place, std::uint64_t &step, DWORD &pause);
#endif

// The child, from its orders on: decodes the strip once and hands the
// layout back to layoutOut; the pixels go into the section, mapped at into.
// Its status: 0 when it handed a strip back.
static int decodeAsChild(HANDLE strip, void *into, const char *type, HANDLE layoutOut)
{
    // The zip's build loads SDL's libraries at the first call into them,
    // not before main (library_defaults_windows.cpp): here, before the wall,
    // which forbids some loads.
    if (!LoadLibraryW(L"SDL_image.dll"))
        return 1;
    // The zip's build loads SDL's libraries at the first call into them,
    // not before main (platform_windows.cpp): here, before the wall, which
    // forbids some loads.
    if (!LoadLibraryW(L"SDL_image.dll"))
        return 1;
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
    // Where in the section the pixels go, and how much is committed and
    // copied at a time: the program counts the committed pages as progress.
    std::uint64_t place = 0;
    std::uint64_t step = std::uint64_t{64} << 20;
    DWORD pause = 0;
#ifdef STRIPVIEW_TEST_DECODER
    placeAsTheTestAsks(place, step, pause);
#endif
    if (place > sectionBytes || bytes > sectionBytes - place)
        return 1;
    for (std::uint64_t at = 0; at < bytes; at += step) {
        const auto size = static_cast<SIZE_T>(std::min(step, bytes - at));
        char *to = static_cast<char *>(into) + place + at;
        if (!VirtualAlloc(to, size, MEM_COMMIT, PAGE_READWRITE))
            return 1;
        std::memcpy(to, static_cast<const char *>(decoded->pixels) + at, size);
        if (pause > 0)
            Sleep(pause);
    }
    layout.pixelsAt = place;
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

void closeChild()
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
        closeChild();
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
        closeChild();
        return false;
    }
    watchChild();
    return true;
}

// The file pointer the program shares with the child, read without being
// moved: SetFilePointerEx would set it again and race the child's reads.
struct FilePosition {
    LARGE_INTEGER at;
};
using QueryFile = LONG(WINAPI *)(HANDLE, void *status, void *into, ULONG size, int kind);
constexpr int filePositionInformation = 14;

// How far the child has read into the file they share, no further than
// its end.
static std::uint64_t filePosition()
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

// The committed bytes of the child's mapped views: the section's pages it
// has filled, beside the few views every process has, which do not change.
static std::uint64_t committedViews()
{
    std::uint64_t committed = 0;
    MEMORY_BASIC_INFORMATION region = {};
    for (const char *at = nullptr;
         VirtualQueryEx(child, at, &region, sizeof region) == sizeof region;
         at = static_cast<const char *>(region.BaseAddress) + region.RegionSize)
        if (region.Type == MEM_MAPPED && region.State == MEM_COMMIT)
            committed += region.RegionSize;
    return committed;
}

std::uint64_t childProgress()
{
    return filePosition() + committedViews();
}

long readFromChild(char *into, std::size_t room, int waitMilliseconds)
{
    DWORD available = 0;
    if (!PeekNamedPipe(layoutIn, nullptr, 0, nullptr, &available, nullptr)) {
        WaitForSingleObject(child, static_cast<DWORD>(waitMilliseconds));
        return 0;
    }
    if (available == 0) {
        WaitForSingleObject(child, static_cast<DWORD>(waitMilliseconds));
        return -1;
    }
    DWORD got = 0;
    const DWORD asked = std::min<DWORD>(available, static_cast<DWORD>(room));
    if (!ReadFile(layoutIn, into, asked, &got, nullptr))
        return 0;
    return static_cast<long>(got);
}

// A console's Ctrl+Z stops nothing on Windows.
bool childEnded(bool &endedWell, bool &wasStopped)
{
    wasStopped = false;
    if (WaitForSingleObject(child, 0) != WAIT_OBJECT_0)
        return false;
    DWORD status = 1;
    endedWell = GetExitCodeProcess(child, &status) && status == 0;
    return true;
}

void endChild()
{
    TerminateJobObject(job, 1);
    WaitForSingleObject(child, INFINITE);
}

std::uint64_t sharedBytes()
{
    return sectionBytes;
}

// The section always holds the largest strip.
std::uint64_t stripRoom()
{
    return maxStripBytes;
}

void *mapShared(std::uint64_t at, std::uint64_t bytes)
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    const std::uint64_t from = at / system.dwAllocationGranularity * system.dwAllocationGranularity;
    const auto length = static_cast<SIZE_T>(at - from + bytes);
    void *start = MapViewOfFile(section, FILE_MAP_WRITE, static_cast<DWORD>(from >> 32),
                                static_cast<DWORD>(from), length);
    // Pages the child left uncommitted would fault when read: commit them
    // (to zeros where it wrote nothing).
    if (!start || !VirtualAlloc(start, length, MEM_COMMIT, PAGE_READWRITE)) {
        if (start)
            UnmapViewOfFile(start);
        return nullptr;
    }
    view = start;
    return static_cast<char *>(start) + (at - from);
}

void unmapShared(void * /*pixels*/)
{
    UnmapViewOfFile(view);
    view = nullptr;
}
