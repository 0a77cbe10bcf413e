/*
 * Checks that the client installation is in place by testing whether anything exists at each of a
 * fixed list of paths under the working folder, plus the launcher's own executable.
 * `game_file_entries` gives that list for display, `missing_game_files` tests every entry and logs
 * one error per absent one, and `game_files_missing` reduces the result to yes or no.
 */
#include "install/check_game.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "appcore/log.hpp"
#include "platform/platform.hpp"
#include "utils/text.hpp"

namespace velmora::install {

namespace {

constexpr std::string_view CHECK_GAME_LOG = "launcher::appcore::check_game";

constexpr std::string_view CLIENT_ENTRIES[] = {
    "tes3mp",           "tes3mp/openmw.cfg", "tes3mp/defaults.bin",   "tes3mp/tes3mp-client-default.cfg",
    "tes3mp/DataFiles", "tes3mp/Velmora",    "tes3mp/TamrielRebuilt", "tes3mp/resources",
};

// Anything at the path will do: the list only guards against a half-installed client.
bool present(const std::string& path) {
    // The `error_code` overload keeps the check from throwing. On any error `exists` returns
    // false, so an entry that cannot be examined counts as missing.
    std::error_code ec;
    return std::filesystem::exists(platform::to_path(path), ec);
}

bool present_or_reported(const std::string& path, std::string_view shown) {
    if (present(path)) return true;
    appcore::log::error(CHECK_GAME_LOG, "Game files missing: {}", shown);
    return false;
}

} // namespace

std::vector<std::string> game_file_entries() {
    std::vector<std::string> entries(std::begin(CLIENT_ENTRIES), std::end(CLIENT_ENTRIES));
    // The path is sanitised to UTF-8 for display. When the executable path cannot be found, the
    // entry is simply left out.
    if (auto exe = platform::own_executable_path()) entries.push_back(utils::text::sanitize_utf8(*exe));
    return entries;
}

std::vector<std::string> missing_game_files() {
    std::vector<std::string> missing;
    for (auto entry : CLIENT_ENTRIES)
        if (!present_or_reported(std::string(entry), entry)) missing.emplace_back(entry);
    // The executable is tested under its real name; only the log gets the displayable text.
    if (auto exe = platform::own_executable_path()) {
        const std::string shown = utils::text::sanitize_utf8(*exe);
        if (!present_or_reported(*exe, shown)) missing.push_back(shown);
    }
    return missing;
}

bool game_files_missing() {
    return !missing_game_files().empty();
}

} // namespace velmora::install
