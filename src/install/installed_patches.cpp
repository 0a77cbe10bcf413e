#include "install/installed_patches.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "network/url_path.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "utils/text.hpp"

namespace velmora::install {

namespace {
constexpr std::string_view UPDATER_TARGET = "launcher::network::master_client";
constexpr std::string_view CHECK_GAME_TARGET = "launcher::appcore::check_game";
constexpr std::string_view HTTPS_PREFIX = "https://";

// Logs a failure of reading the installed patches; the detail is the log's text.
std::unexpected<Error> read_failure(std::string_view target, ErrorKind kind, std::string detail) {
    appcore::log::error(target, "{}", detail);
    return fail(kind, std::move(detail));
}
} // namespace

std::string patch_id(std::string_view url) {
    return network::url_path_id(url);
}

Result<std::vector<std::string>> read_installed_patches(const std::string& path) {
    auto raw = appcore::fs::read_file(path);
    // Any read failure is reported as NotFound. The read-only check comes next and refuses the
    // file even when no line would need converting.
    if (!raw) return read_failure(UPDATER_TARGET, ErrorKind::NotFound, "Updating error: updateId not found!");
    if (platform::is_read_only(path))
        return read_failure(UPDATER_TARGET, ErrorKind::ReadOnly, "Updating error: updateId is read only!");
    if (!utils::text::is_valid_utf8(*raw))
        return read_failure(UPDATER_TARGET, ErrorKind::Invalid,
                            "Updating error: updateId is not valid UTF-8 text");

    std::vector<std::string> installed;
    bool converted = false;
    for (auto line : utils::text::split(*raw, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Plain lines, including empty ones and duplicates, are kept as they are. Only converted
        // ids are checked against earlier entries, so a URL whose id is already listed adds
        // nothing.
        if (!line.starts_with(HTTPS_PREFIX)) {
            installed.push_back(std::move(line));
            continue;
        }
        converted = true;
        auto id = patch_id(line);
        if (std::find(installed.begin(), installed.end(), id) == installed.end())
            installed.push_back(std::move(id));
    }
    // A final line feed leaves one empty piece behind; it matches nothing, like any empty line.
    if (!installed.empty() && installed.back().empty() && !raw->empty() && raw->back() == '\n')
        installed.pop_back();

    // The rewrite joins entries with line feeds and leaves no final one.
    if (converted) {
        std::string joined;
        for (std::size_t i = 0; i < installed.size(); ++i) joined += (i ? "\n" : "") + installed[i];
        // The old lines cannot be put right: shown as a broken file, whatever the write said.
        if (!appcore::fs::exists(path))
            return read_failure(CHECK_GAME_TARGET, ErrorKind::Invalid,
                                "Error writing patch id: updateId is readonly!");
        if (auto w = appcore::fs::write_file_atomic(path, joined); !w)
            return read_failure(CHECK_GAME_TARGET, ErrorKind::Invalid,
                                "Error writing patch id: " + w.error().detail);
    }
    return installed;
}

Result<> append_installed_patch(const std::string& path, std::string_view id) {
    auto file = platform::File::open(path, platform::File::Mode::Append);
    if (!file) {
        appcore::log::error(UPDATER_TARGET, "Error opening updateId!");
        return std::unexpected(file.error());
    }
    // The leading line feed starts a new line even after a rewritten file that ends without one;
    // any blank lines this leaves read back as empty entries.
    auto written = file->write("\n" + std::string(id) + "\n");
    // close is checked too, so a failure while flushing is reported like a failed write.
    if (written) written = file->close();
    if (!written) {
        appcore::log::error(UPDATER_TARGET, "Error writing patch id: {}", written.error().detail);
        return written;
    }
    return {};
}

namespace {
std::uint64_t recorded_time(const std::string& path, std::string_view what) {
    if (!appcore::fs::exists(path)) return 0;
    auto raw = appcore::fs::read_file(path);
    std::uint64_t seconds = 0;
    if (raw) {
        const auto digits = utils::text::trim(*raw);
        // The whole trimmed text must be one unsigned decimal number: "42\n" gives 42, while "42x"
        // or an out-of-range value gives 0 and a log line. A missing file gives 0 without logging.
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
        if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) return seconds;
    }
    appcore::log::error(UPDATER_TARGET, "Unreadable record of the newest {} time in {}", what, path);
    return 0;
}

Result<> record_time(const std::string& path, std::uint64_t seconds, std::string_view what) {
    // The trailing line feed does not disturb recorded_time, which trims before parsing.
    auto written = appcore::fs::write_file_atomic(path, std::to_string(seconds) + "\n");
    if (!written)
        appcore::log::error(UPDATER_TARGET, "Error writing the newest {} time: {}", what,
                            written.error().detail);
    return written;
}
} // namespace

std::uint64_t newest_patch_time(const std::string& path) {
    return recorded_time(path, "patch");
}

Result<> record_newest_patch_time(const std::string& path, std::uint64_t seconds) {
    return record_time(path, seconds, "patch");
}

std::uint64_t newest_manifest_time(const std::string& path) {
    return recorded_time(path, "client manifest");
}

Result<> record_newest_manifest_time(const std::string& path, std::uint64_t seconds) {
    return record_time(path, seconds, "client manifest");
}

bool any_patch_listed(const std::string& path) {
    if (!appcore::fs::exists(path)) return false;
    auto raw = appcore::fs::read_file(path);
    if (!raw) return false;
    // Blank or whitespace-only lines do not count. Unlike read_installed_patches, this checks
    // neither UTF-8 nor read-only state.
    for (const auto& line : utils::text::split(*raw, '\n'))
        if (!utils::text::trim(line).empty()) return true;
    return false;
}

} // namespace velmora::install
