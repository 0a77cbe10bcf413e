// File on Windows: CreateFileW under the CRT's descriptors and stdio, _commit and 64-bit offsets; and
// the renames and deletes that wait for a file another program holds.
#include "platform/file.hpp"

// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// clang-format on

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>

#include "platform/windows_text.hpp"

namespace velmora::platform {

namespace {
std::unexpected<Error> errno_failure(int err) {
    return fail(kind_of_errno(err), std::strerror(err));
}

// "Access denied" stands for two things: no right to write there (the folder's permissions, the
// read-only attribute), or a file another program is deleting or scanning. Only the second passes.
enum class Denial { NoRight, Busy, Unknown };
Denial denial_of(const std::wstring& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    // A file whose deletion is pending cannot even be asked for its attributes.
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_ACCESS_DENIED ? Denial::Busy : Denial::Unknown;
    // A folder is not waited for: it is refused as a file, and a folder rename refused for a file
    // open inside it is rare enough to fail at once.
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Denial::Unknown;
    return (attrs & FILE_ATTRIBUTE_READONLY) ? Denial::NoRight : Denial::Busy;
}

ErrorKind kind_of_access_denied(std::initializer_list<const std::string*> paths) {
    bool busy = false;
    for (const std::string* p : paths) {
        const Denial d = denial_of(widen(*p));
        if (d == Denial::NoRight) return ErrorKind::ReadOnly;
        busy = busy || d == Denial::Busy;
    }
    return busy ? ErrorKind::Locked : ErrorKind::ReadOnly;
}

// The failure of one attempt on `paths` (the file first, a rename's target second). A sharing or
// lock violation, or an access denied on a file that is there, is Locked and names the file that
// is there (a rename's target when it exists).
std::unexpected<Error> windows_failure(DWORD code, const std::string& what,
                                       std::initializer_list<const std::string*> paths) {
    Error error{what + ": " + error_text(code), ErrorKind::Io};
    switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        error.kind = ErrorKind::Locked;
        break;
    case ERROR_ACCESS_DENIED:
        error.kind = kind_of_access_denied(paths);
        break;
    case ERROR_WRITE_PROTECT:
        error.kind = ErrorKind::ReadOnly;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        error.kind = ErrorKind::NotFound;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        error.kind = ErrorKind::Exists;
        break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        error.kind = ErrorKind::BadName;
        break;
    default:
        break;
    }
    if (error.kind == ErrorKind::Locked) {
        for (const std::string* p : paths)
            if (error.path.empty() || GetFileAttributesW(widen(*p).c_str()) != INVALID_FILE_ATTRIBUTES)
                error.path = *p;
    }
    return std::unexpected(std::move(error));
}
} // namespace

Result<File> File::open(const std::string& path, Mode mode) {
    DWORD access = GENERIC_WRITE;
    DWORD disposition = CREATE_ALWAYS;
    int crt_flags = _O_BINARY | _O_WRONLY;
    const wchar_t* stdio_mode = L"wb";
    switch (mode) {
    case Mode::Replace:
        break;
    case Mode::Append:
        disposition = OPEN_ALWAYS;
        crt_flags |= _O_APPEND;
        stdio_mode = L"ab";
        break;
    case Mode::CreateNew:
        // CREATE_NEW also refuses a name taken by a symbolic link, dangling or not.
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_NEW;
        crt_flags = _O_BINARY | _O_RDWR;
        stdio_mode = L"w+b";
        break;
    }
    const std::wstring wide = widen(path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Shared for reading and writing as the CRT's _SH_DENYNO; the handle is not inherited by the
    // programs the launcher starts.
    auto opened = retry_while_locked([&]() -> Result<> {
        handle = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return windows_failure(GetLastError(), "cannot open " + path, {&path});
        return {};
    });
    if (!opened) return std::unexpected(opened.error());
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), crt_flags);
    if (fd < 0) {
        CloseHandle(handle);
        return errno_failure(EMFILE);
    }
    std::FILE* stream = _wfdopen(fd, stdio_mode);
    if (!stream) {
        const int err = errno;
        _close(fd);
        return errno_failure(err);
    }
    return File(stream);
}

Result<> File::sync() {
    if (std::fflush(stream_) != 0 || _commit(_fileno(stream_)) != 0) return errno_failure(errno);
    return {};
}

Result<> File::truncate() {
    if (std::fflush(stream_) != 0) return errno_failure(errno);
    if (errno_t e = _chsize_s(_fileno(stream_), 0); e != 0) return errno_failure(e);
    std::rewind(stream_);
    return {};
}

Result<std::int64_t> File::seek_end() {
    if (_fseeki64(stream_, 0, SEEK_END) != 0) return errno_failure(errno);
    const long long size = _ftelli64(stream_);
    if (size < 0) return errno_failure(errno);
    return static_cast<std::int64_t>(size);
}

Result<> rename_path(const std::string& from, const std::string& to, const RetrySchedule& schedule) {
    const std::wstring wide_from = widen(from), wide_to = widen(to);
    return retry_while_locked(
        [&]() -> Result<> {
            // Written through: the new name is on the disk when the call returns, as a rename is
            // expected to be by the crash-safe rewrites.
            if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return {};
            return windows_failure(GetLastError(), "cannot rename " + from + " to " + to, {&from, &to});
        },
        schedule);
}

Result<> remove_path(const std::string& path, const RetrySchedule& schedule) {
    const std::wstring wide = widen(path);
    return retry_while_locked(
        [&]() -> Result<> {
            const DWORD attrs = GetFileAttributesW(wide.c_str());
            // A link to a folder is a folder entry too: RemoveDirectoryW removes the link, not its target.
            const bool folder = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
            if (folder ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str())) return {};
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
            return windows_failure(code, "cannot delete " + path, {&path});
        },
        schedule);
}

Result<> copy_file_replacing(const std::string& from, const std::string& to, const RetrySchedule& schedule) {
    const std::wstring wide_from = widen(from), wide_to = widen(to);
    return retry_while_locked(
        [&]() -> Result<> {
            if (CopyFileW(wide_from.c_str(), wide_to.c_str(), FALSE)) return {};
            return windows_failure(GetLastError(), "cannot copy " + from + " to " + to, {&to});
        },
        schedule);
}

} // namespace velmora::platform
