#include "platform/process.hpp"

// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "platform/windows_text.hpp"

namespace velmora::platform {

namespace {

// Quotes one argument by the rules CommandLineToArgvW undoes, so each argument arrives intact.
std::wstring quote_argument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
        } else if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
            out.push_back(c);
            backslashes = 0;
        } else {
            out.append(backslashes, L'\\');
            out.push_back(c);
            backslashes = 0;
        }
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// A bare program name ("cmd") is taken from the system folder and only from there. CreateProcess
// and SearchPath on their own would look in the launcher's folder and the working folder first,
// where a downloaded file of the same name must never be the one that runs.
std::optional<std::wstring> resolve_program(const std::string& program) {
    std::wstring name = widen(program);
    if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
    if (name.size() < 4 || _wcsicmp(name.c_str() + name.size() - 4, L".exe") != 0) name += L".exe";
    std::wstring system(MAX_PATH, L'\0');
    UINT n = GetSystemDirectoryW(system.data(), MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::nullopt;
    system.resize(n);
    std::wstring candidate = system + L"\\" + name;
    if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return candidate;
}

// The program's process handle; its thread handle is not needed and closed at once.
Result<HANDLE> create_process(const std::string& program, const std::vector<std::string>& args,
                              const std::string& working_dir) {
    auto application = resolve_program(program);
    if (!application) return fail("CreateProcess " + program + ": not found in the system folder");
    std::wstring cmdline = quote_argument(widen(program));
    for (auto& a : args) cmdline += L" " + quote_argument(widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring wd = widen(working_dir);
    // CREATE_NO_WINDOW gives a console program (cmd and what it starts) a hidden console of its
    // own; with DETACHED_PROCESS it would be ignored and the client would open a console window.
    BOOL ok = CreateProcessW(application->c_str(), cmdline.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, wd.empty() ? nullptr : wd.c_str(), &si, &pi);
    if (!ok) return fail("CreateProcess " + program + ": " + error_text(GetLastError()));
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

} // namespace

Result<> start_detached(const std::string& program, const std::vector<std::string>& args,
                        const std::string& working_dir) {
    auto process = create_process(program, args, working_dir);
    if (!process) return std::unexpected(process.error());
    CloseHandle(*process); // the process runs on; only the launcher's hold on it ends
    return {};
}

Result<ChildProcess> ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                                         const std::string& working_dir) {
    auto process = create_process(program, args, working_dir);
    if (!process) return std::unexpected(process.error());
    ChildProcess child;
    child.handle_ = *process;
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    release();
}

void ChildProcess::release() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
}

bool ChildProcess::running() {
    return handle_ && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT;
}

Result<> ChildProcess::terminate_and_wait(std::chrono::milliseconds timeout) {
    if (!running()) return {};
    // TerminateProcess only starts the end: the files of the process stay in use until it is gone.
    if (!TerminateProcess(handle_, 1)) {
        const DWORD error = GetLastError();
        if (!running()) return {}; // it exited meanwhile
        return fail("TerminateProcess: " + error_text(error));
    }
    const auto ms = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 0, INFINITE - 1));
    if (WaitForSingleObject(handle_, ms) != WAIT_OBJECT_0)
        return fail("the process is still running " + std::to_string(timeout.count()) +
                    " ms after TerminateProcess");
    return {};
}

} // namespace velmora::platform
