#include "install/mod_install.hpp"

#include <array>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "appcore/archive.hpp"
#include "appcore/disk_space.hpp"
#include "appcore/log.hpp"
#include "network/download.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "settings/mods_list.hpp"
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

namespace {

// A readable start of a name inside a file name made of it and a key: at most 40 bytes, whole UTF-8
// characters only.
std::string short_stem(std::string_view name) {
    constexpr std::size_t LIMIT = 40;
    if (name.size() <= LIMIT) return std::string(name);
    std::size_t cut = LIMIT;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

// Deletes a folder tree without passing through a link: a link is removed itself, never what it
// points at. The first failure is returned once the rest is removed.
Result<> remove_tree(const stdfs::path& p) {
    Result<> result;
    std::error_code ec;
    if (!platform::is_link(platform::from_path(p)) && stdfs::is_directory(stdfs::symlink_status(p, ec))) {
        std::vector<stdfs::path> children;
        stdfs::directory_iterator it(p, ec), end;
        for (; !ec && it != end; it.increment(ec)) children.push_back(it->path());
        if (ec)
            result = fail(ErrorKind::Io,
                          "cannot list " + platform::from_path(p) + ": " + platform::error_message(ec));
        for (const auto& child : children)
            if (auto r = remove_tree(child); !r && result) result = r;
    }
    if (auto r = platform::remove_path(platform::from_path(p)); !r && result) result = r;
    return result;
}

// Moves `from` to `to`. A folder onto a folder that exists is merged into it entry by entry (what the
// archive holds replaces a file of the same name, other files stay, as unpacking over it did);
// anything else is one rename.
Result<> move_into_place(const stdfs::path& from, const stdfs::path& to) {
    std::error_code ec;
    const auto to_status = stdfs::symlink_status(to, ec);
    const bool merge = stdfs::is_directory(to_status) && stdfs::is_directory(stdfs::symlink_status(from, ec));
    if (!merge) return platform::rename_path(platform::from_path(from), platform::from_path(to));
    std::vector<stdfs::path> children;
    stdfs::directory_iterator it(from, ec), end;
    for (; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    if (ec)
        return fail(ErrorKind::Io,
                    "cannot list " + platform::from_path(from) + ": " + platform::error_message(ec));
    for (const auto& child : children)
        if (auto r = move_into_place(child, to / child.filename()); !r) return r;
    return platform::remove_path(platform::from_path(from));
}

// Everything the staging folder holds, into MODS (a mod) or as MODS/<folder> itself (a pack).
Result<> move_staged(const std::string& staging, std::string_view folder, bool whole_folder) {
    const auto mods = platform::to_path(mods_dir());
    if (whole_folder)
        return move_into_place(platform::to_path(staging), mods / platform::to_path(std::string(folder)));
    std::error_code ec;
    std::vector<stdfs::path> children;
    stdfs::directory_iterator it(platform::to_path(staging), ec), end;
    for (; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    if (ec) return fail(ErrorKind::Io, "cannot list " + staging + ": " + platform::error_message(ec));
    for (const auto& child : children)
        if (auto r = move_into_place(child, mods / child.filename()); !r) return r;
    return platform::remove_path(staging);
}

void remove_staging(std::string_view target, const std::string& staging) {
    if (auto removed = remove_tree(platform::to_path(staging)); !removed)
        appcore::log::warn(target, "Cannot delete the unpacking folder {}: {}", staging,
                           removed.error().detail);
}

// The room all archives unpack to, by their own directories.
Result<std::uint64_t> unpacked_total(const std::vector<std::string>& archives, std::size_t& failed) {
    std::uint64_t total = 0;
    for (failed = 0; failed < archives.size(); ++failed) {
        auto size = appcore::unpacked_size(archives[failed]);
        if (!size) return std::unexpected(size.error());
        total += *size;
    }
    return total;
}

} // namespace

std::string mod_archive_path(std::string_view url) {
    std::string stem = archive_file_name(url);
    if (stem.size() >= 4 && utils::text::to_lower_ascii(stem.substr(stem.size() - 4)) == ".zip")
        stem.resize(stem.size() - 4);
    return mods_dir() + "/" + short_stem(stem) + "-" + network::address_key(url) + ".zip";
}

std::string staging_path(std::string_view folder) {
    return mods_dir() + "/." + short_stem(folder) + "-" + network::address_key(folder) +
           std::string(settings::STAGING_SUFFIX);
}

void delete_archive(ModKind kind, const std::string& path) {
    if (auto removed = network::remove_download(path); !removed)
        appcore::log::error(log_target(kind), "{}{}",
                            kind == ModKind::Online ? "Error deleting mod archive: "
                                                    : "Error deleting gp archive: ",
                            removed.error().detail);
}

Result<> download_archive(const std::string& url, const std::string& archive,
                          const Sender<appcore::Progress>& sender, const CancelToken& cancel) {
    network::DownloadOptions options;
    options.resume_tag = url;
    // A cancel or a failure while unpacking must not cost the download: the next try takes the
    // complete archive as it is.
    options.keep_resume_record = true;
    auto downloaded = network::download_file(sender, url, archive, cancel, options);
    if (!downloaded) return std::unexpected(downloaded.error());
    return {};
}

Result<> unpack_staged(ModKind kind, const std::vector<std::string>& archives, std::string_view folder,
                       bool strip_top_folder, const Sender<appcore::Progress>& sender,
                       const CancelToken& cancel) {
    const std::string_view target = log_target(kind);
    const std::string_view failure_text =
        kind == ModKind::Online ? "Error unpacking mod: " : "Error unpacking gp: ";
    const std::string staging = staging_path(folder);
    std::size_t current = archives.size(); // the archive being read, when one is to blame
    auto unpacked = [&]() -> Result<> {
        // What a killed run left is not the start of this one.
        if (auto stale = remove_tree(platform::to_path(staging)); !stale) return stale;
        // Made even for an archive without entries: there is always one folder to move into place.
        std::error_code made;
        stdfs::create_directory(platform::to_path(staging), made);
        if (made)
            return fail(ErrorKind::Io, "cannot create " + staging + ": " + platform::error_message(made));
        auto size = unpacked_total(archives, current);
        if (!size) return std::unexpected(size.error());
        if (auto shortage = appcore::check_free_space(mods_dir(), *size)) {
            appcore::log::error(target, "Not enough disk space to unpack {}: {} bytes needed, {} bytes free",
                                archives.front(), shortage->needed, shortage->available);
            return std::unexpected(
                appcore::space_error(*shortage, "not enough disk space to unpack " + archives.front()));
        }
        for (current = 0; current < archives.size(); ++current)
            if (auto r =
                    appcore::extract_archive(archives[current], staging, sender, strip_top_folder, cancel);
                !r)
                return r;
        if (cancel.cancelled())
            return fail(ErrorKind::Cancelled, "cancelled before the unpacked files were moved");
        return move_staged(staging, folder, strip_top_folder);
    }();
    if (unpacked) return {};
    remove_staging(target, staging);
    const ErrorKind kind_of = unpacked.error().kind;
    if (kind_of == ErrorKind::Cancelled || cancel.cancelled()) {
        unpacked.error().kind = ErrorKind::Cancelled;
        appcore::log::info(target, "Unpacking cancelled; the downloaded archives are kept");
        return unpacked;
    }
    appcore::log::error(target, "{}{}", failure_text, unpacked.error().detail);
    const bool archive_sound = kind_of == ErrorKind::Locked || kind_of == ErrorKind::NoSpace;
    // A broken archive stays for the player to look at; taken as complete it would fail every retry.
    if (!archive_sound && current < archives.size()) (void)network::forget_resume_tag(archives[current]);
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
    if (!check_plain_name(folder) || settings::is_install_staging_name(folder)) return false;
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
