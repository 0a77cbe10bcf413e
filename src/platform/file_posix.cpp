// File on POSIX: open(2) flags, fsync and off_t offsets.
#include "platform/file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace velmora::platform {

namespace {
// Turns an errno into a failed Result carrying its kind and the system's message.
std::unexpected<Error> errno_failure(int err) {
    return fail(kind_of_errno(err), std::strerror(err));
}
} // namespace

Result<File> File::open(const std::string& path, Mode mode) {
    // O_CLOEXEC keeps the descriptor out of programs the process starts with exec.
    int flags = O_CLOEXEC;
    const char* stdio_mode = "wb";
    switch (mode) {
    case Mode::Replace:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case Mode::Append:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        stdio_mode = "ab";
        break;
    case Mode::CreateNew:
        // O_EXCL also refuses to follow a symbolic link standing at the path.
        flags |= O_RDWR | O_CREAT | O_EXCL;
        stdio_mode = "w+b";
        break;
    }
    // The process umask is taken away from 0666.
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return errno_failure(errno);
    // The stdio mode matches the open flags; fdopen does not empty the file again.
    std::FILE* stream = ::fdopen(fd, stdio_mode);
    if (!stream) {
        // errno is saved before close can change it.
        const int err = errno;
        ::close(fd);
        return errno_failure(err);
    }
    return File(stream);
}

Result<> File::sync() {
    // fflush hands stdio's buffer to the system first; fsync alone would miss the bytes still
    // buffered.
    if (std::fflush(stream_) != 0 || ::fsync(fileno(stream_)) != 0) return errno_failure(errno);
    return {};
}

Result<> File::truncate() {
    // The buffer is flushed first so that pending bytes are not written past the new end later;
    // rewind then sets the position to 0.
    if (std::fflush(stream_) != 0 || ::ftruncate(fileno(stream_), 0) != 0) return errno_failure(errno);
    std::rewind(stream_);
    return {};
}

Result<std::int64_t> File::seek_end() {
    // fseeko and ftello work in off_t, so a size beyond 2 GiB fits where off_t is 64 bits.
    if (::fseeko(stream_, 0, SEEK_END) != 0) return errno_failure(errno);
    const off_t size = ::ftello(stream_);
    if (size < 0) return errno_failure(errno);
    return static_cast<std::int64_t>(size);
}

namespace {
// A failure of a rename or delete; a busy file (EBUSY, ETXTBSY) becomes Locked naming `path`.
std::unexpected<Error> file_operation_failure(const std::string& what, const std::string& path,
                                              const std::error_code& ec) {
    // The error code's value is read as an errno to find the kind.
    Error error{what + ": " + ec.message(), kind_of_errno(ec.value())};
    // Only a Locked error names a path, the file found held.
    if (error.kind == ErrorKind::Locked) error.path = path;
    return std::unexpected(std::move(error));
}
} // namespace

Result<> rename_path(const std::string& from, const std::string& to, const RetrySchedule& schedule) {
    return retry_while_locked(
        [&]() -> Result<> {
            std::error_code ec;
            // std::filesystem::rename replaces a file already at `to`.
            std::filesystem::rename(from, to, ec);
            if (ec) return file_operation_failure("cannot rename " + from + " to " + to, to, ec);
            return {};
        },
        schedule);
}

Result<> remove_path(const std::string& path, const RetrySchedule& schedule) {
    return retry_while_locked(
        [&]() -> Result<> {
            std::error_code ec;
            // std::filesystem::remove sets no error for a missing path, so a path that is not
            // there counts as deleted.
            std::filesystem::remove(path, ec);
            if (ec) return file_operation_failure("cannot delete " + path, path, ec);
            return {};
        },
        schedule);
}

Result<> copy_file_replacing(const std::string& from, const std::string& to, const RetrySchedule& schedule) {
    return retry_while_locked(
        [&]() -> Result<> {
            std::error_code ec;
            // Without overwrite_existing an existing target would make the copy fail.
            std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) return file_operation_failure("cannot copy " + from + " to " + to, to, ec);
            return {};
        },
        schedule);
}

} // namespace velmora::platform
