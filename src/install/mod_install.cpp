#include "install/mod_install.hpp"

#include <array>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "appcore/archive.hpp"
#include "appcore/disk_space.hpp"
#include "appcore/log.hpp"
#include "network/download.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "settings/openmwcfg.hpp"
#include "utils/text.hpp"

namespace velmora::install {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view MOD_TARGET = "launcher::gui::mods::network";
constexpr std::string_view PACK_TARGET = "launcher::gui::mods::graphical_packs";

constexpr std::size_t MAX_NAME_BYTES = 255;

std::string mods_dir() {
    return std::string(settings::MODS_DIR);
}

bool is_reserved_device(std::string_view name) {
    // Windows reads "CON.txt" and "CON .txt" as the device too: only the part before the first dot,
    // without trailing spaces, counts.
    auto stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper(stem);
    for (auto& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN",    "AUX",
                                                              "NUL", "CONIN$", "CONOUT$"};
    for (auto r : plain)
        if (upper == r) return true;
    for (std::string_view port : {"COM", "LPT"}) {
        if (!upper.starts_with(port)) continue;
        auto rest = std::string_view(upper).substr(port.size());
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') return true;
        if (rest == "¹" || rest == "²" || rest == "³") return true; // Windows counts these digits too
    }
    return false;
}

// A catalogue name inside a message shown to the player: readable text, no control characters, a
// bounded length.
std::string shown_name(std::string_view name) {
    std::string s = text::sanitize_utf8(name);
    for (auto& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    constexpr std::size_t LIMIT = 80;
    if (s.size() > LIMIT) {
        std::size_t cut = LIMIT;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut; // keep whole characters
        s.resize(cut);
        s.append("…");
    }
    return s;
}

void send_error(const Sender<TaskStatus>& sender, std::string_view title, std::string_view message) {
    TaskStatus status;
    status.error_title = title;
    status.error_message = message;
    sender.send(status);
}

void send_done(const Sender<TaskStatus>& sender) {
    TaskStatus status;
    status.done = true;
    sender.send(status);
}

enum class NameKind { ArchiveFile, ModFolder, PackFolder };

// Checks one name before anything is written; a refused one ends the task with a message naming it.
bool accept_name(const Sender<TaskStatus>& sender, std::string_view target, NameKind kind,
                 std::string_view name) {
    auto ok = check_plain_name(name);
    if (ok) return true;
    static constexpr std::string_view FALLBACK = "Недопустимое имя файла в каталоге модов.";
    std::string message;
    switch (kind) {
    case NameKind::ArchiveFile:
        message = "Недопустимое имя файла '" + shown_name(name) + "' в адресе архива.";
        break;
    case NameKind::ModFolder:
        message = "Недопустимое имя папки мода '" + shown_name(name) + "'.";
        break;
    case NameKind::PackFolder:
        message = "Недопустимое имя папки пака '" + shown_name(name) + "'.";
        break;
    }
    log::error(target, "Refusing the name '{}' from the catalogue: {}", shown_name(name), ok.error().detail);
    send_error(sender, DOWNLOAD_FAILED_TITLE, lasting_text(std::move(message), FALLBACK));
    return false;
}

// MODS is made at start-up; one deleted since then is made again rather than failing the install.
void ensure_mods_dir(std::string_view target) {
    std::error_code ec;
    const auto dir = platform::to_path(mods_dir());
    if (stdfs::is_directory(dir, ec)) return;
    stdfs::create_directory(dir, ec);
    if (ec) log::error(target, "Error creating MODS dir: {}", platform::error_message(ec));
}

// Where an archive is downloaded to. An address without ".zip" could name the very folder the
// archive unpacks into; the archive then takes a name of its own beside it.
std::string archive_path(const std::string& file, std::string_view unpacked_folder) {
    std::string name = file;
    if (platform::same_file_name(name, unpacked_folder)) name += ".zip";
    return mods_dir() + "/" + name;
}

void delete_archive(const std::string& path, std::string_view target, std::string_view log_prefix) {
    if (auto removed = platform::remove_path(path); !removed)
        log::error(target, "{}{}", log_prefix, removed.error().detail);
}

// A failed download ends the task with the disk-space message when that was the cause.
void report_download_failure(const Sender<TaskStatus>& sender, const network::DownloadFailure& failure) {
    if (failure.space_message)
        send_error(sender, network::FS_ERROR_TITLE, *failure.space_message);
    else
        send_error(sender, DOWNLOAD_FAILED_TITLE, DOWNLOAD_FAILED_MESSAGE);
}

// Unpacks `archive` into `destination` once the disk is known to hold it. A failed archive stays
// for the player to look at, as before; only a patch archive of the game update is deleted.
bool unpack(const Sender<TaskStatus>& sender, std::string_view target, std::string_view log_prefix,
            const std::string& archive, const std::string& destination, bool strip,
            const CancelToken& cancel) {
    auto size = appcore::unpacked_size(archive);
    if (size) {
        if (auto shortage = appcore::check_free_space(destination, *size)) {
            log::error(target, "Not enough disk space to unpack {}: {} bytes needed, {} bytes free", archive,
                       shortage->needed, shortage->available);
            send_error(sender, network::FS_ERROR_TITLE, appcore::space_message(*shortage));
            return false;
        }
    }
    auto unpacked = size ? appcore::extract_archive(archive, destination, sender, strip, cancel)
                         : Result<>(std::unexpected(size.error()));
    if (!unpacked) {
        log::error(target, "{}{}", log_prefix, unpacked.error().detail);
        send_error(sender, UNPACK_FAILED_TITLE, UNPACK_FAILED_MESSAGE);
        return false;
    }
    return true;
}

} // namespace

Result<> check_plain_name(std::string_view name) {
    if (name.empty()) return fail("the name is empty");
    if (name.size() > MAX_NAME_BYTES) return fail("the name is longer than 255 bytes");
    if (!text::is_valid_utf8(name)) return fail("the name is not UTF-8 text");
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return fail("the name holds a control character");
        if (std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
            return fail(std::string("the name holds '") + static_cast<char>(c) + "'");
    }
    if (name.back() == '.' || name.back() == ' ') return fail("the name ends in a dot or a space");
    if (is_reserved_device(name)) return fail("the name is a Windows device name");
    return {};
}

std::string archive_file_name(std::string_view url) {
    auto slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::string online_mod_folder_name(std::string_view url) {
    std::string name = archive_file_name(url);
    name = text::replace_all(name, "_", " ");
    name = text::replace_all(name, "%20", " ");
    return text::replace_all(name, ".zip", "");
}

bool online_mod_installed(std::string_view url) {
    const std::string folder = online_mod_folder_name(url);
    if (!check_plain_name(folder)) return false;
    std::error_code ec;
    return stdfs::exists(platform::to_path(mods_dir() + "/" + folder), ec);
}

std::string pack_folder_name(std::string_view title) {
    return std::string(title) + "_pack";
}

std::vector<std::string> pack_archive_urls(std::string_view urls) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= urls.size()) {
        auto end = urls.find("\r\n", pos);
        auto piece =
            text::trim(urls.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (!piece.empty()) out.emplace_back(piece);
        if (end == std::string_view::npos) break;
        pos = end + 2;
    }
    return out;
}

void install_mod(const std::string& url, Sender<TaskStatus> sender, const CancelToken& cancel) {
    const std::string file = archive_file_name(url);
    const std::string folder = online_mod_folder_name(url);
    if (!accept_name(sender, MOD_TARGET, NameKind::ArchiveFile, file) ||
        !accept_name(sender, MOD_TARGET, NameKind::ModFolder, folder))
        return;
    ensure_mods_dir(MOD_TARGET);
    const std::string archive = archive_path(file, folder);

    if (auto downloaded = network::download_file(sender, url, archive, cancel); !downloaded) {
        report_download_failure(sender, downloaded.error());
        return;
    }
    if (!unpack(sender, MOD_TARGET, "Error unpacking mod: ", archive, mods_dir(), false, cancel)) return;
    delete_archive(archive, MOD_TARGET, "Error deleting mod archive: ");
    std::error_code ec;
    if (!stdfs::is_directory(platform::to_path(mods_dir() + "/" + folder), ec))
        log::warn(MOD_TARGET,
                  "The archive of {} has no top folder named '{}'; the mod is listed after a rescan", url,
                  folder);
    send_done(sender);
}

void install_pack(const network::GpApiStruct& pack, Sender<TaskStatus> sender, const CancelToken& cancel) {
    const std::string folder = pack_folder_name(pack.title);
    if (pack.title.empty() || !accept_name(sender, PACK_TARGET, NameKind::PackFolder, folder)) {
        if (pack.title.empty()) {
            log::error(PACK_TARGET, "Refusing a graphical pack without a title");
            send_error(sender, DOWNLOAD_FAILED_TITLE, "У пака нет названия.");
        }
        return;
    }
    const auto urls = pack_archive_urls(pack.urls);
    if (urls.empty()) {
        log::error(PACK_TARGET, "The graphical pack '{}' names no archive", shown_name(pack.title));
        send_error(sender, DOWNLOAD_FAILED_TITLE, DOWNLOAD_FAILED_MESSAGE);
        return;
    }
    // Every name first: a pack with one bad address writes nothing at all.
    for (const auto& url : urls)
        if (!accept_name(sender, PACK_TARGET, NameKind::ArchiveFile, archive_file_name(url))) return;
    ensure_mods_dir(PACK_TARGET);
    const std::string destination = mods_dir() + "/" + folder;

    for (const auto& url : urls) {
        const std::string archive = archive_path(archive_file_name(url), folder);
        if (auto downloaded = network::download_file(sender, url, archive, cancel); !downloaded) {
            report_download_failure(sender, downloaded.error());
            return;
        }
        if (!unpack(sender, PACK_TARGET, "Error unpacking gp: ", archive, destination, true, cancel)) return;
        delete_archive(archive, PACK_TARGET, "Error deleting gp archive: ");
    }
    send_done(sender);
}

} // namespace velmora::install
