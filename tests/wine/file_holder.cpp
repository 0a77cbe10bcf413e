// Holds a file as an antivirus, a sync client or the running game does on a player's PC: opened
// without any sharing, so no other program may delete, rename or replace it meanwhile.
//
//   velmora-file-holder.exe <file> <seconds> [<start file>]
//
// Takes <file> at once (creating it when missing), then keeps it for <seconds>; with a start file,
// the seconds count from when that file appears, so a test decides when the clock starts. Exits 0
// after letting go, 2 when the file cannot be taken.
#include <windows.h>

#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 64;
    HANDLE held = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 2;
    if (argc > 3)
        while (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES) Sleep(50);
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10) * 1000));
    CloseHandle(held);
    return 0;
}
