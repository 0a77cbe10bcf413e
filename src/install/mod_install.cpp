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
#include "utils/windows_names.hpp"

namespace velmora::install {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view MOD_TARGET = "launcher::gui::mods::network";
constexpr std::string_view PACK_TARGET = "launcher::gui::mods::graphical_packs";

constexpr std::size_t MAX_NAME_BYTES = 255;

std::string mods_dir() {
    return std::string(settings::MODS_DIR);
}

std::string_view log_target(ModKind kind) {
    return kind == ModKind::Online ? MOD_TARGET : PACK_TARGET;
}

} // namespace

// A catalogue name inside a message shown to the player: readable text, no control characters, a
// bounded length.
std::string shown_name(std::string_view name) {
    std::string s = utils::text::sanitize_utf8(name);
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

// MODS is made at start-up; one deleted since then is made again rather than failing the install.
void ensure_mods_dir(ModKind kind) {
    const std::string_view target = log_target(kind);
    std::error_code ec;
    const auto dir = platform::to_path(mods_dir());
    if (stdfs::is_directory(dir, ec)) return;
    stdfs::create_directory(dir, ec);
    if (ec) appcore::log::error(target, "Error creating MODS dir: {}", platform::error_message(ec));
}

// Where an archive is downloaded to. An address without ".zip" could name the very folder the
// archive unpacks into; the archive then takes a name of its own beside it.
std::string mod_archive_path(const std::string& file, std::string_view unpacked_folder) {
    std::string name = file;
    if (platform::same_file_name(name, unpacked_folder)) name += ".zip";
    return mods_dir() + "/" + name;
}

void delete_archive(ModKind kind, const std::string& path) {
    if (auto removed = platform::remove_path(path); !removed)
        appcore::log::error(log_target(kind), "{}{}",
                            kind == ModKind::Online ? "Error deleting mod archive: "
                                                    : "Error deleting gp archive: ",
                            removed.error().detail);
}

Result<> download_archive(const std::string& url, const std::string& archive,
                          const Sender<appcore::Progress>& sender, const CancelToken& cancel) {
    auto downloaded = network::download_file(sender, url, archive, cancel);
    if (!downloaded) return std::unexpected(downloaded.error());
    return {};
}

Result<> unpack_archive(ModKind kind, const std::string& archive, const std::string& destination,
                        bool strip_top_folder, const Sender<appcore::Progress>& sender,
                        const CancelToken& cancel) {
    const std::string_view target = log_target(kind);
    auto size = appcore::unpacked_size(archive);
    if (size) {
        if (auto shortage = appcore::check_free_space(destination, *size)) {
            appcore::log::error(target, "Not enough disk space to unpack {}: {} bytes needed, {} bytes free",
                                archive, shortage->needed, shortage->available);
            return std::unexpected(
                appcore::space_error(*shortage, "not enough disk space to unpack " + archive));
        }
    }
    // A failed archive stays for the player to look at.
    auto unpacked = size ? appcore::extract_archive(archive, destination, sender, strip_top_folder, cancel)
                         : Result<>(std::unexpected(size.error()));
    if (!unpacked)
        appcore::log::error(target, "{}{}",
                            kind == ModKind::Online ? "Error unpacking mod: " : "Error unpacking gp: ",
                            unpacked.error().detail);
    return unpacked;
}

void log_refused_name(ModKind kind, std::string_view name, const Error& error) {
    appcore::log::error(log_target(kind), "Refusing the name '{}' from the catalogue: {}", shown_name(name),
                        error.detail);
}

Result<> check_plain_name(std::string_view name) {
    if (name.empty()) return fail("the name is empty");
    if (name.size() > MAX_NAME_BYTES) return fail("the name is longer than 255 bytes");
    if (!utils::text::is_valid_utf8(name)) return fail("the name is not UTF-8 text");
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return fail("the name holds a control character");
        if (utils::windows_names::is_forbidden_character(static_cast<char>(c)))
            return fail(std::string("the name holds '") + static_cast<char>(c) + "'");
    }
    if (auto problem = utils::windows_names::name_problem(name))
        return fail("the name is not a Windows file name: " + std::string(*problem));
    return {};
}

std::string archive_file_name(std::string_view url) {
    auto slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::string online_mod_folder_name(std::string_view url) {
    std::string name = archive_file_name(url);
    name = utils::text::replace_all(name, "_", " ");
    name = utils::text::replace_all(name, "%20", " ");
    return utils::text::replace_all(name, ".zip", "");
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
        auto piece = utils::text::trim(
            urls.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (!piece.empty()) out.emplace_back(piece);
        if (end == std::string_view::npos) break;
        pos = end + 2;
    }
    return out;
}

void check_mod_folder(std::string_view url, const std::string& folder) {
    std::error_code ec;
    if (!stdfs::is_directory(platform::to_path(mods_dir() + "/" + folder), ec))
        appcore::log::warn(MOD_TARGET,
                           "The archive of {} has no top folder named '{}'; the mod is listed after a rescan",
                           url, folder);
}

} // namespace velmora::install
