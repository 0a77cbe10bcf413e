#include "appcore/fs.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/platform.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velmora::fs {

namespace {
ErrorKind kind_of_errno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorKind::ReadOnly;
    default:
        return ErrorKind::Io;
    }
}
} // namespace

Result<std::string> read_file(const std::string& path) {
    // A folder opens as a stream on POSIX and reports a size near the 64-bit maximum.
    std::error_code dir_ec;
    if (std::filesystem::is_directory(platform::to_path(path), dir_ec))
        return fail(ErrorKind::Invalid, "cannot read " + path + ": a folder");
    std::ifstream in(platform::to_path(path), std::ios::binary);
    if (!in) return fail(kind_of_errno(errno), "cannot open " + path + ": " + std::strerror(errno));
    std::string data;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size > 0) {
        data.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        in.read(data.data(), size);
    }
    if (in.bad()) return fail(ErrorKind::Io, "cannot read " + path);
    return data;
}

namespace {
std::string temp_name_beside(const std::string& path) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08llx.tmp",
                  static_cast<unsigned long long>(rng() & 0xffffffffULL));
    return path + suffix;
}
} // namespace

Result<> write_file_atomic(const std::string& path, std::string_view content) {
    const std::string tmp = temp_name_beside(path);
    std::FILE* f = nullptr;
#ifdef _WIN32
    f = _wfopen(platform::to_path(tmp).c_str(), L"wb");
#else
    f = std::fopen(tmp.c_str(), "wb");
#endif
    if (!f) return fail(kind_of_errno(errno), "cannot create " + tmp + ": " + std::strerror(errno));
    bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    int err = errno;
    ok = ok && std::fflush(f) == 0;
#ifdef _WIN32
    ok = ok && _commit(_fileno(f)) == 0;
#else
    ok = ok && ::fsync(fileno(f)) == 0;
#endif
    if (!ok) err = errno;
    ok = (std::fclose(f) == 0) && ok;
    std::error_code ec;
    if (!ok) {
        std::filesystem::remove(platform::to_path(tmp), ec);
        return fail(ErrorKind::Io, "cannot write " + tmp + ": " + std::strerror(err));
    }
    std::filesystem::rename(platform::to_path(tmp), platform::to_path(path), ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(platform::to_path(tmp), ignored);
        const bool denied = ec == std::errc::permission_denied || ec == std::errc::read_only_file_system;
        return fail(denied ? ErrorKind::ReadOnly : ErrorKind::Io,
                    "cannot replace " + path + ": " + ec.message());
    }
    return {};
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(platform::to_path(path), ec);
}

bool is_directory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(platform::to_path(path), ec);
}

} // namespace velmora::fs
