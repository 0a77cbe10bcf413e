// File on POSIX: open(2) flags, fsync and off_t offsets.
#include "platform/file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::platform {

namespace {
std::unexpected<Error> errno_failure(int err) {
    return fail(kind_of_errno(err), std::strerror(err));
}
} // namespace

Result<File> File::open(const std::string& path, Mode mode) {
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
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return errno_failure(errno);
    std::FILE* stream = ::fdopen(fd, stdio_mode);
    if (!stream) {
        const int err = errno;
        ::close(fd);
        return errno_failure(err);
    }
    return File(stream);
}

Result<> File::sync() {
    if (std::fflush(stream_) != 0 || ::fsync(fileno(stream_)) != 0) return errno_failure(errno);
    return {};
}

Result<> File::truncate() {
    if (std::fflush(stream_) != 0 || ::ftruncate(fileno(stream_), 0) != 0) return errno_failure(errno);
    std::rewind(stream_);
    return {};
}

Result<std::int64_t> File::seek_end() {
    if (::fseeko(stream_, 0, SEEK_END) != 0) return errno_failure(errno);
    const off_t size = ::ftello(stream_);
    if (size < 0) return errno_failure(errno);
    return static_cast<std::int64_t>(size);
}

} // namespace velmora::platform
