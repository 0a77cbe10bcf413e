// velmora-manifest: writes the client manifest of a client folder to standard output, for the
// deployment to sign with minisign and publish beside the full-client archive (see README.md).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "appcore/task_runtime.hpp"
#include "install/client_manifest.hpp"
#include "install/client_verify.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

// Files the player or the launcher changes once installed: restored only when missing.
const std::vector<std::string> DEFAULT_KEEP = {"tes3mp/openmw.cfg", "tes3mp/tes3mp-client-default.cfg",
                                               "tes3mp/resources/updateId", "tes3mp/resources/updateTime"};
// What the launcher makes or downloads inside the client folder: never part of the client.
const std::vector<std::string> DEFAULT_EXCLUDE = {"tes3mp/update/", "tes3mp/vmresources/",
                                                  "tes3mp/CaustDisabled/", "tes3mp/openmw.cfg.patch",
                                                  "tes3mp/resources/manifestTime"};
// Where a patched client keeps the signature time of its newest patch, relative to the client folder.
constexpr const char* CLIENT_PATCH_TIME = "resources/updateTime";

struct Options {
    std::string client;
    std::string archive;
    std::vector<std::string> keep = DEFAULT_KEEP;
    std::vector<std::string> exclude = DEFAULT_EXCLUDE;
    std::optional<std::string> patch_time; // as given; else the client's own record
};

// Seconds as decimal digits (surrounding white space allowed, as the launcher writes a line).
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

// The patch state the manifest states: --patch-time, else the client's updateTime, else none (0).
std::optional<std::uint64_t> patch_time_of(const Options& o, const fs::path& root) {
    if (o.patch_time) return seconds_of(*o.patch_time);
    std::ifstream in(root / CLIENT_PATCH_TIME, std::ios::binary);
    if (!in) return 0;
    std::ostringstream text;
    text << in.rdbuf();
    return seconds_of(text.str());
}

void usage() {
    std::fprintf(
        stderr,
        "usage: velmora-manifest --client DIR --archive URL_OR_PATH [--patch-time SECONDS]\n"
        "                        [--keep PATH]... [--exclude PATH]... [--no-default-keep] "
        "[--no-default-exclude]\n"
        "  DIR is the client folder (its files are listed as tes3mp/...); URL_OR_PATH is the full-client\n"
        "  archive's address: a path on the update host (client/tes3mp-client.zip) or https://...\n"
        "  PATH is a manifest path (tes3mp/...); one ending in '/' means everything under that folder.\n"
        "  SECONDS is the signature time of the newest patch the client includes (default: the client's\n"
        "  resources/updateTime, else 0 for a client without patches).\n");
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-default-keep") {
            o.keep.clear();
            continue;
        }
        if (a == "--no-default-exclude") {
            o.exclude.clear();
            continue;
        }
        if (i + 1 >= argc) return false;
        std::string v = argv[++i];
        if (a == "--client")
            o.client = v;
        else if (a == "--archive")
            o.archive = v;
        else if (a == "--keep")
            o.keep.push_back(v);
        else if (a == "--exclude")
            o.exclude.push_back(v);
        else if (a == "--patch-time")
            o.patch_time = v;
        else
            return false;
    }
    return !o.client.empty() && !o.archive.empty();
}

bool matches(const std::vector<std::string>& patterns, const std::string& path) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
        return p.ends_with('/') ? path.starts_with(p) : path == p;
    });
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    const fs::path root = platform::to_path(options.client);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::fprintf(stderr, "velmora-manifest: %s is not a folder\n", options.client.c_str());
        return 1;
    }
    const auto patch_time = patch_time_of(options, root);
    if (!patch_time) {
        std::fprintf(stderr, "velmora-manifest: the patch time is not a whole number of seconds\n");
        return 1;
    }
    std::vector<std::pair<std::string, fs::path>> files;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string relative = platform::from_path(it->path().lexically_relative(root));
        std::replace(relative.begin(), relative.end(), platform::PATH_SEPARATOR, '/');
        const std::string path = "tes3mp/" + relative;
        if (it->is_symlink()) {
            std::fprintf(stderr, "velmora-manifest: %s is a link; a client holds only files and folders\n",
                         path.c_str());
            return 1;
        }
        if (!it->is_regular_file() || matches(options.exclude, path)) continue;
        if (auto ok = install::check_manifest_path(path); !ok) {
            std::fprintf(stderr, "velmora-manifest: %s\n", ok.error().detail.c_str());
            return 1;
        }
        files.emplace_back(path, it->path());
    }
    if (ec) {
        std::fprintf(stderr, "velmora-manifest: cannot list %s: %s\n", options.client.c_str(),
                     ec.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    install::ClientManifest manifest;
    manifest.archive = options.archive;
    manifest.patch_time = *patch_time;
    CancelToken never;
    for (const auto& [path, file] : files) {
        auto digest = install::sha256_of_file(platform::from_path(file), never);
        const auto size = fs::file_size(file, ec);
        if (!digest || ec) {
            std::fprintf(stderr, "velmora-manifest: cannot read %s\n", path.c_str());
            return 1;
        }
        manifest.files.push_back({path, size, *digest, matches(options.keep, path)});
    }
    const std::string text = install::write_client_manifest(manifest);
    // What the launcher will refuse is refused here, before anything is signed.
    if (auto back = install::parse_client_manifest(text); !back) {
        std::fprintf(stderr, "velmora-manifest: %s\n", back.error().detail.c_str());
        return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
