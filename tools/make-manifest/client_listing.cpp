/*
 * Builds the manifest of a tes3mp client folder. list_client walks the folder, skips excluded
 * paths and non-files, refuses links, hashes each remaining file and marks the ones on the keep
 * list. It then round-trips the result through the launcher's own writer and parser. Paths are
 * relative to the folder, use forward slashes and carry a "tes3mp/" prefix, and they are sorted so
 * the manifest's order is stable.
 */
#include "client_listing.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "appcore/task_runtime.hpp"
#include "install/client_verify.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;

namespace velmora::tools {

const std::vector<std::string> DEFAULT_KEEP = {"tes3mp/openmw.cfg", "tes3mp/tes3mp-client-default.cfg",
                                               "tes3mp/resources/updateId", "tes3mp/resources/updateTime"};
const std::vector<std::string> DEFAULT_EXCLUDE = {"tes3mp/update/", "tes3mp/vmresources/",
                                                  "tes3mp/CaustDisabled/", "tes3mp/openmw.cfg.patch",
                                                  "tes3mp/resources/manifestTime"};

// A pattern ending in '/' matches every path under that folder, and any other pattern must equal
// the path. So "tes3mp/update/" matches "tes3mp/update/a.bin", while "tes3mp/openmw.cfg" matches
// only itself.
bool matches(const std::vector<std::string>& patterns, const std::string& path) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
        return p.ends_with('/') ? path.starts_with(p) : path == p;
    });
}

// Surrounding whitespace is trimmed, and all of the rest must be decimal digits. " 42\n" gives 42,
// while "42x", blank text, or a number too large for 64 bits gives nothing.
std::optional<std::uint64_t> seconds_of(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    text = text.substr(first, last - first + 1);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> recorded_patch_time(const std::string& client_dir) {
    std::ifstream in(platform::to_path(client_dir) / CLIENT_PATCH_TIME, std::ios::binary);
    // A missing record counts as patch time 0. A record that exists but is not a number gives
    // nothing.
    if (!in) return 0;
    std::ostringstream text;
    text << in.rdbuf();
    return seconds_of(text.str());
}

Result<install::ClientManifest> list_client(const std::string& client_dir, const ListingOptions& options) {
    const fs::path root = platform::to_path(client_dir);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return fail(client_dir + " is not a folder");
    std::vector<std::pair<std::string, fs::path>> files;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string relative = platform::from_path(it->path().lexically_relative(root));
        std::replace(relative.begin(), relative.end(), platform::PATH_SEPARATOR, '/');
        const std::string path = "tes3mp/" + relative;
        // A link anywhere fails the whole listing instead of being skipped.
        if (it->is_symlink()) return fail(path + " is a link; a client holds only files and folders");
        // Excluded folders are still walked; only their files are dropped here.
        if (!it->is_regular_file() || matches(options.exclude, path)) continue;
        if (auto ok = install::check_manifest_path(path); !ok) return std::unexpected(ok.error());
        files.emplace_back(path, it->path());
    }
    if (ec) return fail("cannot list " + client_dir + ": " + ec.message());
    // Sorting by path makes the manifest order independent of the order in which the file system
    // lists the folder.
    std::sort(files.begin(), files.end());
    install::ClientManifest manifest;
    manifest.archive = options.archive;
    manifest.patch_time = options.patch_time;
    // A token that is never cancelled, so hashing always runs to the end.
    CancelToken never;
    for (const auto& [path, file] : files) {
        auto digest = install::sha256_of_file(platform::from_path(file), never);
        const auto size = fs::file_size(file, ec);
        if (!digest || ec) return fail("cannot read " + path);
        manifest.files.push_back({path, size, *digest, matches(options.keep, path)});
    }
    // What the launcher will refuse is refused here, before anything is signed.
    if (auto back = install::parse_client_manifest(install::write_client_manifest(manifest)); !back)
        return std::unexpected(back.error());
    return manifest;
}

} // namespace velmora::tools
