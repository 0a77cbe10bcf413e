#include "appcore/paths.hpp"

#include <filesystem>

#include "appcore/log.hpp"
#include "platform/platform.hpp"

namespace velmora::appcore::paths {

std::string client_path(std::string_view name) {
    return std::string(CLIENT_DIR) + std::string(name);
}

std::string user_config_dir() {
    // The profile must resolve even when Documents does: a redirected Documents still lives in a
    // profile, and a machine without one has no per-user engine folder at all.
    auto profile = platform::profile_dir();
    if (!profile) return {};
    auto docs = platform::documents_dir();
    std::string base = docs ? *docs : *profile + "/Documents";
    constexpr char sep = platform::PATH_SEPARATOR;
    return base + sep + "My Games" + sep + "OpenMW";
}

std::string launcher_dir_prefix() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return platform::from_path(cwd) + "\\";
}

std::string launcher_log_path() {
    std::error_code ec;
    auto path = std::filesystem::absolute(platform::to_path(appcore::log::LAUNCHER_LOG), ec);
    return ec ? std::string(appcore::log::LAUNCHER_LOG) : platform::from_path(path.lexically_normal());
}

Result<> open_path(const std::string& target) {
    return platform::open_with_default_handler(target);
}

std::string screenshots_dir() {
    const std::string dir = user_config_dir();
    if (dir.empty()) return dir;
    return platform::from_path(platform::to_path(dir) / "screenshots");
}

} // namespace velmora::appcore::paths
