/*
 * Windows implementation of the platform boundary: each UTF-8 string is widened to UTF-16 for the
 * wide Win32 calls and each result narrowed back, so widen and narrow underlie nearly every
 * function here. Error texts come from FormatMessageW, known folders from the shell, and machine
 * facts from the registry and the memory status. The clipboard is driven directly through the
 * Win32 clipboard calls. The allocator hooks do nothing, and keep_xinput_loaded pins whichever
 * XInput library is already loaded.
 */
#include "platform/platform.hpp"

// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/little_endian.hpp"
#include "platform/windows_text.hpp"

namespace velmora::platform {

std::wstring widen(const std::string& s) {
    // Empty input returns at once: a zero-length conversion reports 0, which the size query could
    // not tell apart from failure.
    if (s.empty()) return {};
    // The first call, with a null buffer, returns the UTF-16 length; the second fills a string of
    // exactly that size.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    // The same two-pass sizing as widen, in the other direction.
    int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string error_text(unsigned long code) {
    wchar_t* buf = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate the text into buf; language 0 lets
    // the system choose; IGNORE_INSERTS leaves %1-style placeholders unexpanded, since no
    // arguments are passed.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
    // An unknown code leaves buf null and gives "error <code>", for example "error 12345".
    std::string text = buf ? narrow(buf) : "error " + std::to_string(code);
    // The buffer is freed only when it was allocated; the trailing CR and LF of the system's
    // messages are then trimmed.
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

namespace {
std::string last_error_text() {
    return error_text(GetLastError());
}

std::optional<std::string> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    // Flags 0 gives the folder's current, possibly redirected, path; CoTaskMemFree below runs even
    // on failure and accepts a null pointer.
    HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    std::optional<std::string> out;
    if (SUCCEEDED(hr) && raw) out = narrow(raw);
    CoTaskMemFree(raw);
    return out;
}

} // namespace

std::filesystem::path to_path(const std::string& utf8) {
    // A path built from a wide string keeps the UTF-16 unchanged, so the ANSI code page never
    // takes part.
    return std::filesystem::path(widen(utf8));
}
std::string from_path(const std::filesystem::path& p) {
    return narrow(p.wstring());
}

bool same_file_name(std::string_view a, std::string_view b) {
    const std::wstring wa = widen(std::string(a)), wb = widen(std::string(b));
    // TRUE ignores case through the system's ordinal upper-casing rather than any locale, the way
    // NTFS compares names.
    return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

std::string file_name_key(std::string_view name) {
    std::wstring wide = widen(std::string(name));
    if (wide.empty()) return {};
    // Without LCMAP_LINGUISTIC_CASING the mapping is the file system's; it keeps the length.
    std::wstring upper(wide.size(), L'\0');
    const int n =
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                      upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    // If mapping fails, the name itself is the key, which then matches only byte-identical names.
    if (n <= 0) return std::string(name);
    // n counts the characters written, which equals the input length for this mapping.
    upper.resize(static_cast<std::size_t>(n));
    return narrow(upper);
}

std::string error_message(const std::error_code& ec) {
    // Only system-category codes are Win32 codes; generic errno codes keep the library's text.
    if (ec.category() != std::system_category()) return ec.message();
    std::string text = error_text(static_cast<unsigned long>(ec.value()));
    // As the library words it: without the closing full stop.
    if (text.ends_with('.')) text.pop_back();
    return text;
}

std::optional<std::string> get_env(const char* name) {
    std::wstring wname = widen(name);
    // With a null buffer the call returns the size including the terminator, so 0 means the
    // variable is not set.
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    // The second call returns the length without the terminator, which the resize drops.
    n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
}

std::optional<std::string> documents_dir() {
    auto profile = profile_dir();
    // The Documents known folder follows redirection; the profile's Documents subfolder is used
    // only when that folder cannot be found.
    if (auto docs = known_folder(FOLDERID_Documents)) return docs;
    if (!profile) return std::nullopt;
    return *profile + "\\Documents";
}

std::optional<std::string> profile_dir() {
    return known_folder(FOLDERID_Profile);
}

std::optional<std::string> own_executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    // A result equal to the buffer size means the path was cut off, so the buffer doubles and the
    // call repeats: 260 characters, then 520, and so on.
    while (true) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        if (n < buf.size()) {
            buf.resize(n);
            return narrow(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::string> find_on_path(const std::string& program) {
    std::wstring out(MAX_PATH, L'\0');
    // A null search path leaves the search order to the system, and ".exe" is added only to a name
    // without an extension; a result of MAX_PATH or more is the size needed and counts as not
    // found.
    DWORD n = SearchPathW(nullptr, widen(program).c_str(), L".exe", MAX_PATH, out.data(), nullptr);
    if (n == 0 || n >= MAX_PATH) return std::nullopt;
    out.resize(n);
    return narrow(out);
}

Result<> open_with_default_handler(const std::string& target) {
    // Shell handlers may be COM objects: the calling thread needs COM, as ShellExecute documents.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    HINSTANCE h = ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (SUCCEEDED(com)) CoUninitialize();
    // ShellExecuteW reports failure as a value of 32 or less in place of the instance handle.
    if (reinterpret_cast<INT_PTR>(h) <= 32)
        return fail("ShellExecute failed (" + std::to_string(reinterpret_cast<INT_PTR>(h)) + ")");
    return {};
}

Result<> start_batch_file(const std::string& batch_file) {
    // cmd is a bare name, so start_detached looks for it only in the system folder.
    return start_detached("cmd", {"/c", batch_file});
}

std::string_view executable_magic() {
    return "MZ";
}

bool is_own_executable(std::string_view header) {
    if (!header.starts_with(executable_magic()) || header.size() < 64) return false;
    // The PE header the DOS stub points at; a 64-bit Windows may get the 64-bit launcher even when
    // the running one is 32-bit, so both machine types are this platform's.
    const std::size_t pe = read_le(header, 0x3C, 4);
    // pe is e_lfanew from offset 0x3C; requiring pe at most size minus 6 keeps the 4-byte
    // signature and the 2-byte machine field inside the header, and size is at least 64, so the
    // subtraction cannot wrap.
    if (pe > header.size() - 6 || header.substr(pe, 4) != std::string_view("PE\0\0", 4)) return false;
    const unsigned machine = read_le(header, pe + 4, 2);
    // 0x14C is x86 and 0x8664 is x64.
    return machine == 0x14C || machine == 0x8664;
}

Result<> mark_executable(const std::string&) {
    return {};
}

bool is_read_only(const std::string& path) {
    DWORD attrs = GetFileAttributesW(widen(path).c_str());
    // A path whose attributes cannot be read is not read-only.
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
}

bool is_link(const std::string& path) {
    DWORD attrs = GetFileAttributesW(widen(path).c_str());
    // Every reparse point counts, so junctions and symbolic links both give true.
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

Result<> set_clipboard_text(const std::string& utf8) {
    std::wstring w = widen(utf8);
    bool opened = false;
    // Another program may hold the clipboard for a moment: retry up to ten more times.
    for (int attempt = 0; attempt <= 10 && !opened; ++attempt) {
        opened = OpenClipboard(nullptr) != 0;
        // Yielding between tries gives the program holding the clipboard a chance to close it.
        if (!opened) std::this_thread::yield();
    }
    if (!opened) return fail("OpenClipboard: " + last_error_text());
    Result<> result;
    // Room for the text and its null terminator; the clipboard takes only movable global memory.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (w.size() + 1) * sizeof(wchar_t));
    if (!block) {
        result = fail("GlobalAlloc: " + last_error_text());
    } else if (void* mem = GlobalLock(block); !mem) {
        result = fail("GlobalLock: " + last_error_text());
        // The block was never handed to the clipboard, so it is freed here.
        GlobalFree(block);
    } else {
        std::memcpy(mem, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(block);
        // EmptyClipboard must come before SetClipboardData; once set, the clipboard owns the
        // block, so it is freed only when setting fails.
        if (!EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, block)) {
            result = fail("SetClipboardData: " + last_error_text());
            GlobalFree(block);
        }
    }
    // Reached on every path once the clipboard is open, so it is always closed again.
    CloseClipboard();
    return result;
}

std::optional<std::string> get_clipboard_text() {
    if (!OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::string> out;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            // Clipboard text is null-terminated, so narrow reads up to the terminator.
            out = narrow(p);
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return out;
}

std::optional<std::string> machine_registry_text(const std::string& key, const std::string& value) {
    const std::wstring k = widen(key), v = widen(value);
    DWORD bytes = 0;
    // The first call, with no buffer, asks for the size in bytes; RRF_RT_REG_SZ refuses values of
    // any other type.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, k.c_str(), v.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // One spare character beyond the reported size, so the buffer always holds a null.
    std::wstring buf(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, k.c_str(), v.c_str(), RRF_RT_REG_SZ, nullptr, buf.data(), &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The byte count may include the terminator, so the length is cut at the first null.
    buf.resize(wcsnlen(buf.c_str(), buf.size()));
    return narrow(buf);
}

std::optional<std::uint32_t> machine_registry_number(const std::string& key, const std::string& value) {
    DWORD data = 0, bytes = sizeof(data);
    // Only REG_DWORD values are accepted; on failure nothing is returned.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, widen(key).c_str(), widen(value).c_str(), RRF_RT_REG_DWORD, nullptr,
                     &data, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return static_cast<std::uint32_t>(data);
}

std::optional<std::string> kernel_release() {
    return std::nullopt;
}

std::uint64_t physical_memory_bytes() {
    MEMORYSTATUSEX mem{};
    mem.dwLength = sizeof(mem);
    // dwLength must be set before the call; a failed call gives 0.
    return GlobalMemoryStatusEx(&mem) ? mem.ullTotalPhys : 0;
}

unsigned logical_processor_count() {
    // ALL_PROCESSOR_GROUPS counts every group, so machines with more than 64 logical processors
    // are counted in full.
    return static_cast<unsigned>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

// The Windows heap returns large freed blocks by itself.
void release_free_memory() {}

// The Windows heap is one per process already.
void limit_heaps() {}

void keep_xinput_loaded() {
    // The versions GLFW tries; a pinned library is never unloaded, whatever FreeLibrary is called.
    for (const wchar_t* name :
         {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll", L"xinput1_2.dll", L"xinput1_1.dll"}) {
        HMODULE module = nullptr;
        // GET_MODULE_HANDLE_EX_FLAG_PIN loads nothing: a library that is not loaded is skipped,
        // and one that is stays mapped until the process ends.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module);
    }
}

} // namespace velmora::platform
