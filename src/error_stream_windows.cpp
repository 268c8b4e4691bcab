#include "error_stream.h"
#include "unicode_windows.h"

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

// The strip is loaded before SDL starts here, so nothing of SDL's can come
// before its line.
void holdStandardError() {}

void releaseStandardError(bool /*write*/) {}
