#include "install/installed_patches.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "utils/text.hpp"

namespace velmora::appcore {

namespace {
constexpr std::string_view UPDATER_TARGET = "launcher::network::master_client";
constexpr std::string_view CHECK_GAME_TARGET = "launcher::appcore::check_game";
constexpr std::string_view PARSE_ERROR = "Ошибка разбора файла обновлений!";
constexpr std::string_view HTTPS_PREFIX = "https://";
} // namespace

std::string patch_id(std::string_view url) {
    std::size_t start = 0;
    for (int piece = 0; piece < 3; ++piece) {
        auto slash = url.find('/', start);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::string(text::trim(url.substr(start)));
}

std::expected<std::vector<std::string>, std::string_view> read_installed_patches(const std::string& path) {
    auto raw = fs::read_file(path);
    if (!raw) {
        log::error(UPDATER_TARGET, "Updating error: updateId not found!");
        return std::unexpected(std::string_view("Файл обновлений не найден!"));
    }
    if (platform::is_read_only(path)) {
        log::error(UPDATER_TARGET, "Updating error: updateId is read only!");
        return std::unexpected(std::string_view("Файл обновлений доступен только для чтения!"));
    }
    if (!text::is_valid_utf8(*raw)) {
        log::error(UPDATER_TARGET, "Updating error: updateId is not valid UTF-8 text");
        return std::unexpected(PARSE_ERROR);
    }

    std::vector<std::string> installed;
    bool converted = false;
    for (auto line : text::split(*raw, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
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

    if (converted) {
        std::string joined;
        for (std::size_t i = 0; i < installed.size(); ++i) joined += (i ? "\n" : "") + installed[i];
        if (!fs::exists(path)) {
            log::error(CHECK_GAME_TARGET, "Error writing patch id: updateId is readonly!");
            return std::unexpected(PARSE_ERROR);
        }
        if (auto w = fs::write_file_atomic(path, joined); !w) {
            log::error(CHECK_GAME_TARGET, "Error writing patch id: {}", w.error().detail);
            return std::unexpected(PARSE_ERROR);
        }
    }
    return installed;
}

std::expected<void, AppendFailure> append_installed_patch(const std::string& path, std::string_view id) {
    auto file = platform::File::open(path, platform::File::Mode::Append);
    if (!file) return std::unexpected(AppendFailure{true, file.error().detail});
    auto written = file->write("\n" + std::string(id) + "\n");
    if (written) written = file->close();
    if (!written) return std::unexpected(AppendFailure{false, written.error().detail});
    return {};
}

} // namespace velmora::appcore
