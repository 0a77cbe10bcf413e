// The crash report on Windows: a top-level exception filter. Everything it needs at crash time is
// prepared when it is installed (the log's handle, the start time); the filter itself uses no heap
// and takes no lock of ours, since a crash may leave either broken.
#include "platform/crash_report.hpp"

// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// clang-format on

#include "platform/windows_text.hpp"

namespace velmora::platform {

namespace {

HANDLE g_log = INVALID_HANDLE_VALUE;
ULONGLONG g_started_ms = 0;
// The thread whose crash is being reported; 0 while none is.
volatile LONG g_reporting_thread = 0;

// Used by one crash at a time (g_reporting_thread), so they need no stack: a stack overflow leaves
// the filter only a few pages.
wchar_t g_module_path[MAX_PATH];
char g_module_name[3 * MAX_PATH];
char g_line[768];

CrashFacts::Access access_kind(ULONG_PTR information) {
    switch (information) {
    case 0:
        return CrashFacts::Access::Read;
    case 1:
        return CrashFacts::Access::Write;
    case 8:
        return CrashFacts::Access::Execute;
    default:
        return CrashFacts::Access::None;
    }
}

// The file name (without its folder) of the module holding `address` in g_module_name; nullptr
// when no module holds it (code made at run time, such as a JIT's, or a jump into data).
const char* module_holding(const void* address, std::uint64_t& offset) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module) ||
        !module)
        return nullptr;
    offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
    const DWORD n = GetModuleFileNameW(module, g_module_path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return "an unnamed module";
    const wchar_t* name = g_module_path;
    for (const wchar_t* c = g_module_path; *c; ++c)
        if (*c == L'\\' || *c == L'/') name = c + 1;
    if (WideCharToMultiByte(CP_UTF8, 0, name, -1, g_module_name, sizeof g_module_name, nullptr, nullptr) <= 0)
        return "an unnamed module";
    return g_module_name;
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* pointers) {
    // A C++ throw of ours that no catch takes does not come here: the C runtime's handler for the
    // executable's code lets it go on to std::terminate first.
    const EXCEPTION_RECORD& r = *pointers->ExceptionRecord;
    const auto thread = static_cast<LONG>(GetCurrentThreadId());
    const LONG reporting = InterlockedCompareExchange(&g_reporting_thread, thread, 0);
    if (reporting == thread) {
        // The report itself crashed: end without it.
        TerminateProcess(GetCurrentProcess(), r.ExceptionCode);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    if (reporting != 0) {
        // Another thread crashed first; its report ends the process.
        for (;;) Sleep(INFINITE);
    }

    CrashFacts facts;
    facts.code = r.ExceptionCode;
    facts.instruction = reinterpret_cast<std::uintptr_t>(r.ExceptionAddress);
    if ((r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || r.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        r.NumberParameters >= 2) {
        facts.access = access_kind(r.ExceptionInformation[0]);
        facts.access_address = r.ExceptionInformation[1];
    }
    facts.module = module_holding(r.ExceptionAddress, facts.module_offset);
    facts.thread_id = static_cast<std::uint32_t>(thread);
    facts.elapsed_ms = GetTickCount64() - g_started_ms;
    const std::size_t length = format_crash_line(facts, g_line, sizeof g_line);
    if (g_log != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(g_log, g_line, static_cast<DWORD>(length), &written, nullptr);
    }
    // At once, whichever thread crashed: no debugger is started and nothing else runs.
    TerminateProcess(GetCurrentProcess(), r.ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

Result<> report_crashes_to(const std::string& log_path) {
    g_started_ms = GetTickCount64();
    // Appending only, so each write lands after what the log wrote meanwhile; shared every way, so
    // the log's own handle and a later rename of the file (the next start keeps it as the previous
    // log) go on as before. Not inherited by the programs the launcher starts.
    HANDLE log = CreateFileW(widen(log_path).c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (log != INVALID_HANDLE_VALUE) {
        HANDLE before = g_log;
        g_log = log;
        if (before != INVALID_HANDLE_VALUE) CloseHandle(before);
    }
    SetUnhandledExceptionFilter(on_unhandled_exception);
    if (log == INVALID_HANDLE_VALUE)
        return fail(ErrorKind::Io,
                    "Cannot open " + log_path + " to report crashes in it: " + error_text(error));
    return {};
}

} // namespace velmora::platform
