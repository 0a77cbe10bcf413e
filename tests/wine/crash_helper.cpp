// Crashes the way a launcher may, once its log is open and crash reports are on:
//
//   velmora-crash-helper.exe null-write | jump-into-data | illegal-instruction | moved-log-null-write
//
// Writes launcher.log in the working folder as the launcher does. Exits 64 on a wrong argument,
// 2 when the log or the crash report cannot be set up, 3 when the log cannot be moved; otherwise the
// crash ends it.
#include <windows.h>

#include <string_view>

#include "appcore/log.hpp"
#include "platform/crash_report.hpp"

namespace vlog = velmora::appcore::log;

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    std::string_view what = argv[1];
    if (!vlog::open(vlog::LAUNCHER_LOG)) return 2;
    if (!velmora::platform::report_crashes_to(vlog::LAUNCHER_LOG)) return 2;
    vlog::info("crash-helper", "About to crash: {}", what);
    if (what == "moved-log-null-write") {
        // As during a self-update's hand-over: the old launcher has closed its log, and the new
        // one's start moves it aside as the previous log.
        vlog::close();
        if (!MoveFileExW(L"launcher.log", L"launcher.log.1", 0)) return 3;
        what = "null-write";
    }
    if (what == "null-write") {
        // Volatile both: the compiler may neither see that it is null nor drop the write.
        volatile int* volatile target = nullptr;
        *target = 1;
    } else if (what == "jump-into-data") {
        // Memory that belongs to no module and may not be executed, as a stray function pointer
        // into the heap finds.
        void* data = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        auto volatile code = reinterpret_cast<void (*)()>(data);
        code();
    } else if (what == "illegal-instruction") {
        __builtin_trap();
    }
    return 64;
}
