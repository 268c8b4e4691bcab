/*
 * Converts text between UTF-8 and UTF-16 by calling the system twice, first for the size and then
 * for the characters. writeLineTo uses it to choose the form its output takes.
 */
#include "unicode_windows.h"

#include <string>

std::wstring widened(const std::string &text)
{
    // The system call treats a length of 0 as an error.
    if (text.empty())
        return L"";
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string narrowed(const wchar_t *wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the NUL, so 1 is an empty text and 0 a failure.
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
    // Succeeds only for a console, which makes it the test for one.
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
