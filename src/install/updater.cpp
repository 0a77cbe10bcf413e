#include "install/updater.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include "appcore/archive.hpp"
#include "appcore/disk_space.hpp"
#include "appcore/endpoints.hpp"
#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "install/installed_patches.hpp"
#include "network/download.hpp"
#include "network/launcher_version.hpp"
#include "network/signature.hpp"
#include "network/url_path.hpp"
#include "network/url_policy.hpp"
#include "platform/file.hpp"
#include "platform/launcher_file.hpp"
#include "platform/platform.hpp"
#include "platform/platform_key.hpp"
#include "settings/openmwcfg.hpp"
#include "utils/text.hpp"

namespace velmora::install {

namespace {
constexpr std::string_view LOG_TARGET = "launcher::network::master_client";
constexpr std::string_view UPDATE_TITLE = "Ошибка обновления";
constexpr std::string_view READ_ONLY_MESSAGE =
    "Ошибка загрузки обновления!\nИгровые файлы доступны только для чтения!";
// Program Files refuses an unelevated program; so may a folder of another user.
constexpr std::string_view UNWRITABLE_LAUNCHER_MESSAGE =
    "Нет прав на запись в папку лаунчера.\nПереместите игру в папку вне Program Files (например, C:\\Games) "
    "или запустите от имени администратора.";
constexpr std::string_view UNWRITABLE_CLIENT_MESSAGE =
    "Нет прав на запись в папку tes3mp.\nПереместите игру в папку вне Program Files (например, C:\\Games) "
    "или запустите от имени администратора.";
constexpr std::string_view UPDATE_ID_WRITE_MESSAGE =
    "Ошибка записи в файл обновлений! Проверьте права на запись.";
constexpr std::string_view LAUNCHER_DOWNLOAD_MESSAGE = "Ошибка загрузки обновления лаунчера!";
constexpr std::string_view PATCH_DOWNLOAD_MESSAGE = "Ошибка загрузки обновления!";
constexpr std::string_view UNPACK_MESSAGE = "Ошибка распаковки архива!";
// When too many named texts were made in this run already.
constexpr std::string_view LOCKED_FALLBACK =
    "Файл игры занят другой программой. Закройте игру и проверьте антивирус, затем попробуйте снова.";
constexpr std::string_view LAUNCHER_LOCKED_FALLBACK =
    "Файл лаунчера занят другой программой. Закройте игру и проверьте антивирус, затем попробуйте снова.";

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

std::string first_bytes(const std::string& path, std::size_t count) {
    std::ifstream in(platform::to_path(path), std::ios::binary);
    std::string head(count, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

void remove_quietly(const std::string& path) {
    (void)platform::remove_path(path);
}

void set_texts(TaskStatus& status, std::string_view title, std::string_view message) {
    status.error_title = title;
    status.error_message = message;
}

// The patch archive is downloaded, whole and signed for its own name and not before the newest
// installed patch (`newest`, raised to this patch's time). False ends the sequence with the texts set.
bool fetch_patch(const Sender<TaskStatus>& sender, TaskStatus& status, const std::string& url,
                 const std::string& archive, std::uint64_t& newest, const CancelToken& cancel) {
    network::DownloadOptions options;
    options.resume_tag = url; // a partial archive of another patch is never continued
    // Until the patch is recorded, a complete archive is taken as it is by the next try (one that
    // could not unpack because another program held a file), never downloaded again.
    options.keep_resume_record = true;
    auto downloaded = network::download_file(sender, url, archive, cancel, options);
    if (!downloaded) {
        if (downloaded.error().space_message)
            set_texts(status, network::FS_ERROR_TITLE, *downloaded.error().space_message);
        else
            set_texts(status, network::NETWORK_ERROR_TITLE, PATCH_DOWNLOAD_MESSAGE);
        log::error(LOG_TARGET, "Error downloading patch: {}", url);
        return false;
    }
    const network::SignatureRule rule{network::url_file_name(url), newest, std::nullopt};
    auto verified = network::check_update_signature(url, archive, rule, cancel);
    if (!verified) {
        log::error(LOG_TARGET, "Error downloading patch: {}: {}", url, verified.error().detail);
        set_texts(status, network::NETWORK_ERROR_TITLE, PATCH_DOWNLOAD_MESSAGE);
        (void)network::remove_download(archive);
        return false;
    }
    if (verified->timestamp) newest = std::max(newest, *verified->timestamp);
    return true;
}

// The client folder must hold what the archive unpacks to, by the archive's own directory.
bool room_to_unpack(TaskStatus& status, const std::string& archive) {
    auto size = appcore::unpacked_size(archive);
    if (!size) {
        log::error(LOG_TARGET, "Error extracting archive: {}", size.error().detail);
        set_texts(status, network::FS_ERROR_TITLE, UNPACK_MESSAGE);
        (void)network::remove_download(archive);
        return false;
    }
    if (auto shortage = appcore::check_free_space("tes3mp/", *size)) {
        log::error(LOG_TARGET, "Not enough disk space to unpack {}: {} bytes needed, {} bytes free", archive,
                   shortage->needed, shortage->available);
        set_texts(status, network::FS_ERROR_TITLE, appcore::space_message(*shortage));
        (void)network::remove_download(archive); // its own room goes back to the player
        return false;
    }
    return true;
}

// One patch: download, verify, unpack, record. False (with `status` carrying the texts) ends the
// sequence.
bool install_patch(const Sender<TaskStatus>& sender, TaskStatus& status, const std::string& url,
                   std::uint64_t& newest_time, const CancelToken& cancel) {
    const std::string archive(PATCH_ARCHIVE);
    std::uint64_t signed_time = newest_time;
    if (!fetch_patch(sender, status, url, archive, signed_time, cancel) || !room_to_unpack(status, archive))
        return false;
    status.percent = 0;
    sender.send(status);
    if (auto r = appcore::extract_archive(archive, "tes3mp/", sender, false, cancel); !r) {
        log::error(LOG_TARGET, "Error extracting archive: {}", r.error().detail);
        if (r.error().kind == ErrorKind::Locked) {
            // The archive is sound: it stays with its record, and the next try unpacks it without
            // downloading it again.
            set_texts(status, network::FS_ERROR_TITLE,
                      lasting_text(fs::locked_file_message(r.error().path), LOCKED_FALLBACK));
            return false;
        }
        set_texts(status, network::FS_ERROR_TITLE, UNPACK_MESSAGE);
        // A broken or lying archive would otherwise be resumed as complete and fail every later start.
        if (!cancel.cancelled()) (void)network::remove_download(archive);
        return false;
    }
    // The id is recorded before the archive goes: an archive that cannot be deleted (a scanner holding
    // it) must not block Play nor bring the patch back at every start. A launcher killed before the
    // record finds the patch pending and unpacks the kept archive again.
    if (auto r = append_installed_patch(std::string(UPDATE_ID_PATH), patch_id(url)); !r) {
        set_texts(status, network::FS_ERROR_TITLE, UPDATE_ID_WRITE_MESSAGE);
        return false;
    }
    // Its record goes first, so what stays is never continued as another patch: the next download
    // starts it afresh, and the next start deletes it (discard_stale_archive).
    if (auto removed = network::remove_download(archive); !removed)
        log::warn(LOG_TARGET, "Cannot delete {} after installing it: {}; it is deleted at the next start",
                  archive, removed.error().detail);
    if (signed_time != newest_time) {
        newest_time = signed_time;
        // Without the record only the replay guard of later runs is weaker: logged, not fatal.
        (void)record_newest_patch_time(std::string(UPDATE_TIME_PATH), newest_time);
    }
    apply_pending_config_patch();
    return true;
}

// An archive left by an earlier run is kept only while its record names a patch still pending (it is
// continued, or unpacked as it is); one without a record, or of a patch installed or withdrawn since,
// only takes room.
void discard_stale_archive(const std::vector<std::string>& pending) {
    const std::string archive(PATCH_ARCHIVE);
    if (!fs::exists(archive)) return;
    const auto tag = network::recorded_resume_tag(archive);
    if (tag && std::find(pending.begin(), pending.end(), *tag) != pending.end()) return;
    if (auto removed = network::remove_download(archive); !removed)
        log::warn(LOG_TARGET, "Cannot delete the old {}: {}", archive, removed.error().detail);
    else
        log::info(LOG_TARGET, "Deleted the old {} of no pending patch", archive);
}

// The downloaded launcher must be the whole announced file, an executable this system runs, and
// signed when a key is set. The error says what it is not.
Result<> check_new_launcher(const std::string& path, std::uint64_t announced, const std::string& url,
                            const std::string& version, const CancelToken& cancel) {
    if (!network::newer_launcher_version(version, endpoints::LAUNCHER_VERSION))
        return fail("version \"" + version + "\" is not newer than " +
                    std::string(endpoints::LAUNCHER_VERSION));
    std::error_code ec;
    const auto size = std::filesystem::file_size(platform::to_path(path), ec);
    if (ec) return fail("cannot read " + path + ": " + platform::error_message(ec));
    if (size != announced)
        return fail(std::to_string(size) + " bytes on disk, " + std::to_string(announced) + " announced");
    if (!platform::is_own_executable(first_bytes(path, platform::EXECUTABLE_HEADER_BYTES)))
        return fail("not an executable of this platform");
    const network::SignatureRule rule{network::url_file_name(url), std::nullopt, version};
    auto verified = network::check_update_signature(url, path, rule, cancel);
    if (!verified) return std::unexpected(verified.error());
    return {};
}
} // namespace

std::optional<TaskStatus> check_install_writable() {
    if (auto probed = platform::probe_writable("."); !probed) {
        log::error(LOG_TARGET, "The launcher folder is not writable: {}", probed.error().detail);
        return failure(network::FS_ERROR_TITLE, UNWRITABLE_LAUNCHER_MESSAGE);
    }
    // A missing client folder is the game files check's to report.
    if (auto probed = platform::probe_writable("tes3mp");
        !probed && probed.error().kind != ErrorKind::NotFound) {
        log::error(LOG_TARGET, "The tes3mp folder is not writable: {}", probed.error().detail);
        return failure(network::FS_ERROR_TITLE, UNWRITABLE_CLIENT_MESSAGE);
    }
    return std::nullopt;
}

std::expected<std::vector<std::string>, TaskStatus> plan_game_update(const network::Api& api,
                                                                     std::string_view platform_key) {
    auto installed = read_installed_patches();
    if (!installed)
        return std::unexpected(failure(UPDATE_TITLE, installed_patches_message(installed.error())));

    // Ids compare in the server's spelling, so a respelled address is neither new nor installed twice.
    std::unordered_set<std::string> known;
    for (const auto& id : *installed) known.insert(network::normalise_url_path(id));
    // No list for this platform (or no "updates" at all) means nothing to install.
    std::vector<std::string> urls;
    if (api.updates) {
        if (auto it = api.updates->find(std::string(platform_key)); it != api.updates->end()) {
            for (const auto& url : it->second) {
                if (known.insert(patch_id(url)).second) urls.push_back(url);
            }
        }
    }
    apply_pending_config_patch();

    if (urls.empty()) {
        std::error_code ec;
        auto st = std::filesystem::status(platform::to_path("tes3mp/"), ec);
        if (ec || !std::filesystem::exists(st)) {
            if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
            log::error(LOG_TARGET, "Error downloading update: {}", platform::error_message(ec));
            return std::unexpected(failure(network::FS_ERROR_TITLE, READ_ONLY_MESSAGE));
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(platform::to_path("tes3mp/update"), ec);
    return urls;
}

void update_game(Sender<TaskStatus> sender, std::vector<std::string> urls, const CancelToken& cancel) {
    discard_stale_archive(urls);
    TaskStatus status;
    std::uint64_t newest_time = urls.empty() ? 0 : newest_patch_time();
    for (const auto& url : urls) {
        if (url == "null") continue;
        if (!install_patch(sender, status, url, newest_time, cancel)) break;
    }
    status.done = true;
    sender.send(status);
}

std::string launcher_update_host(const network::Api& api) {
    return api.update_address ? *api.update_address : endpoints::update_host();
}

std::string launcher_update_url(std::string_view host, std::string_view remote_path) {
    return "https://" + std::string(host) + text::replace_all(remote_path, " ", "%20");
}

Result<> swap_executable(const std::string& fresh, const std::string& own_name) {
    const std::string bak = own_name + ".bak";
    // The platform's error names the held file (Locked) and what failed.
    if (auto moved = platform::rename_path(own_name, bak); !moved) return moved;
    if (auto moved = platform::rename_path(fresh, own_name); !moved) {
        (void)platform::rename_path(bak, own_name);
        return moved;
    }
    // Best effort, as the swap itself succeeded: the new file is in place either way.
    (void)platform::mark_executable(own_name);
    return {};
}

void update_launcher(Sender<TaskStatus> sender, std::string host, std::string version, std::string own_name,
                     const CancelToken& cancel) {
    TaskStatus status;
    if (auto bare = network::check_bare_host(host); !bare) {
        log::error(LOG_TARGET, "Error downloading launcher update: refused update address \"{}\": {}", host,
                   bare.error().detail);
        set_texts(status, network::NETWORK_ERROR_TITLE, LAUNCHER_DOWNLOAD_MESSAGE);
        status.done = true;
        sender.send(status);
        return;
    }
    auto file = platform::own_launcher_file(platform::platform_key());
    const std::string url = launcher_update_url(host, file.remote_path);
    network::DownloadOptions options;
    // A partial ".new" of another version (or another length) is never continued.
    options.resume_tag = version + " " + url;
    auto downloaded = network::download_file(sender, url, file.local_name, cancel, options);
    if (!downloaded) {
        if (downloaded.error().space_message)
            set_texts(status, network::FS_ERROR_TITLE, *downloaded.error().space_message);
        else
            set_texts(status, network::NETWORK_ERROR_TITLE, LAUNCHER_DOWNLOAD_MESSAGE);
        log::error(LOG_TARGET, "Error downloading launcher update: {}", url);
    } else if (auto checked = check_new_launcher(file.local_name, *downloaded, url, version, cancel);
               !checked) {
        log::error(LOG_TARGET, "Error downloading launcher update: {}: {}", url, checked.error().detail);
        remove_quietly(file.local_name);
        set_texts(status, network::NETWORK_ERROR_TITLE, LAUNCHER_DOWNLOAD_MESSAGE);
    } else if (auto r = swap_executable(file.local_name, own_name); !r) {
        if (r.error().kind == ErrorKind::Locked)
            set_texts(status, network::FS_ERROR_TITLE,
                      lasting_text(fs::locked_file_message(r.error().path), LAUNCHER_LOCKED_FALLBACK));
        else
            set_texts(status, network::FS_ERROR_TITLE,
                      "Ошибка обновления лаунчера, проверьте права на запись!");
        log::error(LOG_TARGET, "Error while updating launcher: {}", r.error().detail);
    }
    status.done = true;
    status.success = !status.error_message;
    sender.send(status);
}

} // namespace velmora::install
