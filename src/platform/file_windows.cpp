// File on Windows: the CRT's wide-path open, _commit and 64-bit offsets.
#include "platform/file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "platform/platform.hpp"

namespace velmora::platform {

namespace {
std::unexpected<Error> errno_failure(int err) {
    return fail(kind_of_errno(err), std::strerror(err));
}
} // namespace

Result<File> File::open(const std::string& path, Mode mode) {
    int flags = _O_BINARY | _O_NOINHERIT;
    const wchar_t* stdio_mode = L"wb";
    switch (mode) {
    case Mode::Replace:
        flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
        break;
    case Mode::Append:
        flags |= _O_WRONLY | _O_CREAT | _O_APPEND;
        stdio_mode = L"ab";
        break;
    case Mode::CreateNew:
        flags |= _O_RDWR | _O_CREAT | _O_EXCL;
        stdio_mode = L"w+b";
        break;
    }
    int fd = -1;
    if (errno_t e = _wsopen_s(&fd, to_path(path).c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE); e != 0)
        return errno_failure(e);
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

} // namespace velmora::platform
