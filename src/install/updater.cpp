#include "install/updater.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "appcore/archive.hpp"
#include "appcore/endpoints.hpp"
#include "appcore/fs.hpp"
#include "install/installed_patches.hpp"
#include "appcore/log.hpp"
#include "network/download.hpp"
#include "platform/platform.hpp"
#include "settings/openmwcfg.hpp"
#include "platform/platform_key.hpp"
#include "utils/text.hpp"

namespace velmora::network {

namespace {
constexpr std::string_view LOG_TARGET = "launcher::network::master_client";
constexpr std::string_view UPDATE_TITLE = "Ошибка обновления";
constexpr std::string_view READ_ONLY_MESSAGE =
    "Ошибка загрузки обновления!\nИгровые файлы доступны только для чтения!";
constexpr std::string_view UPDATE_ID_WRITE_MESSAGE =
    "Ошибка записи в файл обновлений! Проверьте права на запись.";
constexpr std::string_view LAUNCHER_DOWNLOAD_MESSAGE = "Ошибка загрузки обновления лаунчера!";

TaskStatus failure(std::string_view title, std::string_view message) {
    TaskStatus s;
    s.error_title = title;
    s.error_message = message;
    s.done = true;
    return s;
}

void apply_pending_config_patch() {
    if (auto r = settings::apply_openmw_patch(); !r)
        log::error(LOG_TARGET, "Error while updating openmw.cfg: {}", r.error().detail);
}

std::string first_bytes(const std::string& path) {
    std::ifstream in(platform::to_path(path), std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

void remove_quietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(platform::to_path(path), ec);
}

// One patch: download, unpack, record. False (with `status` carrying the texts) ends the sequence.
bool install_patch(const Sender<TaskStatus>& sender, TaskStatus& status, const std::string& url,
                   const CancelToken& cancel) {
    const std::string archive(PATCH_ARCHIVE);
    if (!download_file(sender, url, archive, cancel)) {
        status.error_title = NETWORK_ERROR_TITLE;
        status.error_message = "Ошибка загрузки обновления!";
        log::error(LOG_TARGET, "Error downloading patch: {}", url);
        return false;
    }
    status.percent = 0;
    sender.send(status);
    if (auto r = appcore::extract_archive(archive, "tes3mp/", sender, false, cancel); !r) {
        log::error(LOG_TARGET, "Error extracting archive: {}", r.error().detail);
        status.error_title = FS_ERROR_TITLE;
        status.error_message = "Ошибка распаковки архива!";
        // A broken archive would otherwise be resumed as complete and fail every later start.
        if (!cancel.cancelled()) remove_quietly(archive);
        return false;
    }
    // The archive goes before the id is recorded: a launcher killed in between finds the patch still
    // pending and installs it again, instead of leaving a stale complete archive behind that the
    // next patch's download would take for its own partial file.
    std::error_code ec;
    std::filesystem::remove(platform::to_path(archive), ec);
    if (ec) log::error(LOG_TARGET, "Error deleting old patch.zip: {}", ec.message());
    if (auto r =
            appcore::append_installed_patch(std::string(appcore::UPDATE_ID_PATH), appcore::patch_id(url));
        !r) {
        if (r.error().while_opening)
            log::error(LOG_TARGET, "Error opening updateId!");
        else
            log::error(LOG_TARGET, "Error writing patch id: {}", r.error().detail);
        status.error_title = FS_ERROR_TITLE;
        status.error_message = UPDATE_ID_WRITE_MESSAGE;
        return false;
    }
    apply_pending_config_patch();
    return true;
}
} // namespace

std::expected<std::vector<std::string>, TaskStatus> plan_game_update(const Api& api,
                                                                     std::string_view platform_key) {
    auto installed = appcore::read_installed_patches();
    if (!installed) return std::unexpected(failure(UPDATE_TITLE, installed.error()));

    // No list for this platform (or no "updates" at all) means nothing to install.
    std::vector<std::string> urls;
    if (api.updates) {
        if (auto it = api.updates->find(std::string(platform_key)); it != api.updates->end()) {
            for (const auto& url : it->second) {
                auto id = appcore::patch_id(url);
                if (std::find(installed->begin(), installed->end(), id) == installed->end())
                    urls.push_back(url);
            }
        }
    }
    apply_pending_config_patch();

    if (urls.empty()) {
        std::error_code ec;
        auto st = std::filesystem::status(platform::to_path("tes3mp/"), ec);
        if (ec || !std::filesystem::exists(st)) {
            if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
            log::error(LOG_TARGET, "Error downloading update: {}", ec.message());
            return std::unexpected(failure(FS_ERROR_TITLE, READ_ONLY_MESSAGE));
        }
        if (platform::is_read_only("tes3mp/")) {
            log::error(LOG_TARGET, "Error downloading update! tes3mp dir is read only!");
            return std::unexpected(failure(FS_ERROR_TITLE, READ_ONLY_MESSAGE));
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(platform::to_path("tes3mp/update"), ec);
    return urls;
}

void update_game(Sender<TaskStatus> sender, std::vector<std::string> urls, const CancelToken& cancel) {
    TaskStatus status;
    for (const auto& url : urls) {
        if (url == "null") continue;
        if (!install_patch(sender, status, url, cancel)) break;
    }
    status.done = true;
    sender.send(status);
}

std::string launcher_update_host(const Api& api) {
    return api.update_address ? *api.update_address : endpoints::update_host();
}

LauncherFile launcher_file_for(std::string_view platform_key, bool windows_build) {
    if (windows_build && platform_key == "win32")
        return {"/Velmora Launcher x32.exe", "Velmora Launcher.exe.new"};
    if (windows_build && platform_key == "win64")
        return {"/Velmora Launcher x64.exe", "Velmora Launcher.exe.new"};
    return {"/Velmora_Launcher.AppImage", "Velmora Launcher.AppImage.new"};
}

std::string launcher_update_url(std::string_view host, std::string_view remote_path) {
    return "https://" + std::string(host) + text::replace_all(remote_path, " ", "%20");
}

bool looks_like_own_executable(std::string_view first_bytes) {
#ifdef _WIN32
    return first_bytes.starts_with("MZ");
#else
    return first_bytes.starts_with("\x7f"
                                   "ELF");
#endif
}

Result<> swap_executable(const std::string& fresh, const std::string& own_name) {
    const auto own = platform::to_path(own_name);
    const auto bak = platform::to_path(own_name + ".bak");
    std::error_code ec;
    std::filesystem::rename(own, bak, ec);
    if (ec) return fail("rename " + own_name + " to .bak: " + ec.message());
    std::filesystem::rename(platform::to_path(fresh), own, ec);
    if (ec) {
        std::error_code back;
        std::filesystem::rename(bak, own, back);
        return fail("rename " + fresh + " to " + own_name + ": " + ec.message());
    }
#ifndef _WIN32
    std::filesystem::permissions(own,
                                 std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ec);
#endif
    return {};
}

void update_launcher(Sender<TaskStatus> sender, std::string host, std::string own_name,
                     const CancelToken& cancel) {
    TaskStatus status;
#ifdef _WIN32
    const bool windows_build = true;
#else
    const bool windows_build = false;
#endif
    auto file = launcher_file_for(platform_key(), windows_build);
    const std::string url = launcher_update_url(host, file.remote_path);
    bool ok = download_file(sender, url, file.local_name, cancel);
    if (ok) {
        if (!looks_like_own_executable(first_bytes(file.local_name))) {
            log::error(LOG_TARGET, "Downloaded launcher from {} is not an executable of this platform", url);
            remove_quietly(file.local_name);
            ok = false;
        }
    }
    if (!ok) {
        status.error_title = NETWORK_ERROR_TITLE;
        status.error_message = LAUNCHER_DOWNLOAD_MESSAGE;
        log::error(LOG_TARGET, "Error downloading launcher update: {}", url);
    } else if (auto r = swap_executable(file.local_name, own_name); !r) {
        status.error_title = FS_ERROR_TITLE;
        status.error_message = "Ошибка обновления лаунчера, проверьте права на запись!";
        log::error(LOG_TARGET, "Error while updating launcher: {}", r.error().detail);
    }
    status.done = true;
    status.success = !status.error_message;
    sender.send(status);
}

} // namespace velmora::network
