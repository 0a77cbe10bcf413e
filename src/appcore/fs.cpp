#include "appcore/fs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

#include "platform/file.hpp"
#include "platform/platform.hpp"

namespace velmora::appcore::fs {

Result<std::string> read_file(const std::string& path) {
    // A folder opens as a stream on POSIX and reports a size near the 64-bit maximum.
    std::error_code dir_ec;
    if (std::filesystem::is_directory(platform::to_path(path), dir_ec))
        return fail(ErrorKind::Invalid, "cannot read " + path + ": a folder");
    std::ifstream in(platform::to_path(path), std::ios::binary);
    if (!in) return fail(platform::kind_of_errno(errno), "cannot open " + path + ": " + std::strerror(errno));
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
    auto file = platform::File::open(tmp, platform::File::Mode::Replace);
    if (!file) return fail(file.error().kind, "cannot create " + tmp + ": " + file.error().detail);
    auto written = file->write(content);
    if (written) written = file->sync();
    if (auto closed = file->close(); written && !closed) written = closed;
    if (!written) {
        (void)platform::remove_path(tmp);
        return fail(written.error().kind, "cannot write " + tmp + ": " + written.error().detail);
    }
    // The rename waits for a reader of the old file (the game, a sync client) to let go.
    if (auto renamed = platform::rename_path(tmp, path); !renamed) {
        (void)platform::remove_path(tmp);
        Error error{"cannot replace " + path + ": " + renamed.error().detail, renamed.error().kind};
        // The temporary name means nothing to the player: the file they know is the one held.
        if (error.kind == ErrorKind::Locked) error.path = path;
        return std::unexpected(std::move(error));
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

} // namespace velmora::appcore::fs
