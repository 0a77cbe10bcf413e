// The parts of File that standard C++ and C cover alike on every system.
#include "platform/file.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora::platform {

ErrorKind kind_of_errno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorKind::ReadOnly;
    case EEXIST:
        return ErrorKind::Exists;
    case EINVAL:
        return ErrorKind::BadName;
    default:
        return ErrorKind::Io;
    }
}

File::File(File&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (stream_) std::fclose(stream_);
        stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
}

File::~File() {
    if (stream_) std::fclose(stream_);
}

Result<> File::write(std::string_view data) {
    while (!data.empty()) {
        errno = 0;
        const std::size_t n = std::fwrite(data.data(), 1, data.size(), stream_);
        data.remove_prefix(n);
        if (data.empty()) break;
        // A signal during the system call is not a failure of the disk: the rest is written again.
        if (errno == EINTR) {
            std::clearerr(stream_);
            continue;
        }
        if (n == 0) {
            const int err = errno ? errno : EIO;
            return fail(kind_of_errno(err), std::strerror(err));
        }
    }
    return {};
}

Result<> File::close() {
    std::FILE* f = std::exchange(stream_, nullptr);
    if (f && std::fclose(f) != 0) return fail(kind_of_errno(errno), std::strerror(errno));
    return {};
}

} // namespace velmora::platform
