#include "settings/mods_list.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "appcore/endpoints.hpp"
#include "appcore/log.hpp"
#include "appcore/paths.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "utils/text.hpp"

namespace velmora::settings {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view MODS_LIST_LOG = "launcher::gui::mods::page";

// A pack's name is the name of its folder: it compares as the file system compares names.
auto find_pack(const std::vector<std::string>& packs, std::string_view name) {
    return std::find_if(packs.begin(), packs.end(),
                        [&](const std::string& p) { return platform::same_file_name(p, name); });
}

void remove_pack_name(ModsList& list, std::string_view name) {
    auto it = find_pack(list.installed_packs, name);
    if (it != list.installed_packs.end()) list.installed_packs.erase(it);
}

} // namespace

ModsList make_mods_list(const OpenMwConfig& config) {
    ModsList list;
    list.entries = config.mods;
    for (auto& e : list.entries) {
        e.delete_pending = false;
        e.page_flag = false;
        if (e.is_pack) list.installed_packs.push_back(e.display_name);
    }
    return list;
}

std::string display_name_of(std::string_view folder_name) {
    return utils::text::remove_all(folder_name, PACK_SUFFIX);
}

ModEntry installed_mod_entry(std::string_view display_name, bool is_pack) {
    std::string folder(display_name);
    if (is_pack) folder.append(PACK_SUFFIX);
    std::string path = mods_folder_path(folder);
    ModEntry entry = make_mod_entry(std::move(path), folder, false);
    entry.display_name = std::string(display_name);
    entry.is_pack = is_pack;
    return entry;
}

std::size_t add_mod_entry(std::vector<ModEntry>& list, ModEntry entry) {
    // A reinstall (or an install after a rescan found the folder) must not list it twice.
    const std::string key = comparable_mod_path(entry.path);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (comparable_mod_path(list[i].path) == key) {
            list[i].enabled = entry.enabled;
            return i;
        }
    }
    list.push_back(std::move(entry));
    return list.size() - 1;
}

bool is_install_staging_name(std::string_view folder_name) {
    return folder_name.size() > 1 + STAGING_SUFFIX.size() && folder_name.starts_with('.') &&
           folder_name.ends_with(STAGING_SUFFIX);
}

std::optional<std::vector<ModEntry>> read_mods_folder() {
    const auto dir = platform::to_path(std::string(MODS_DIR));
    std::error_code ec;
    if (!stdfs::is_directory(dir, ec)) {
        appcore::log::warn(MODS_LIST_LOG, "Not rescanning MODS: the folder does not exist");
        return std::nullopt;
    }
    // The whole listing first: a folder that fails half-way adds nothing rather than a random part.
    std::vector<std::string> folders;
    stdfs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) folders.push_back(platform::from_path(it->path().filename()));
    }
    if (ec) {
        appcore::log::error(MODS_LIST_LOG, "Not rescanning MODS: the folder cannot be listed: {}",
                            platform::error_message(ec));
        return std::nullopt;
    }

    // New folders are appended in name order, as a player reads the folder (and as Windows lists
    // it), not in whatever order this file system happens to return them.
    std::ranges::sort(folders, [](const std::string& a, const std::string& b) {
        const auto ka = utils::text::to_lower_ascii(a), kb = utils::text::to_lower_ascii(b);
        return ka != kb ? ka < kb : a < b;
    });

    std::vector<ModEntry> found;
    for (const auto& name : folders) {
        // An install still unpacking (or one a killed run left) is not a mod.
        if (is_install_staging_name(name)) continue;
        // openmw.cfg is UTF-8, one path per line: such a name cannot be written there.
        if (!utils::text::is_valid_utf8(name) || utils::text::has_line_break(name)) {
            appcore::log::warn(MODS_LIST_LOG, "Skipping a MODS folder whose name is not a usable text: {}",
                               utils::text::sanitize_utf8(name));
            continue;
        }
        found.push_back(make_mod_entry(mods_folder_path(name), name, false));
    }
    return found;
}

std::size_t append_new_mods(std::vector<ModEntry>& list, std::vector<ModEntry> found) {
    std::unordered_set<std::string> known;
    for (const auto& e : list) known.insert(comparable_mod_path(e.path));
    std::size_t added = 0;
    for (auto& entry : found) {
        if (!known.insert(comparable_mod_path(entry.path)).second) continue;
        list.push_back(std::move(entry));
        ++added;
    }
    return added;
}

bool move_mod(ModsList& list, std::size_t from, std::size_t drop) {
    auto& v = list.entries;
    if (from >= v.size() || drop > v.size() || drop == from || drop == from + 1) return false;
    auto first = v.begin();
    if (drop < from)
        std::rotate(first + static_cast<std::ptrdiff_t>(drop), first + static_cast<std::ptrdiff_t>(from),
                    first + static_cast<std::ptrdiff_t>(from + 1));
    else
        std::rotate(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(from + 1),
                    first + static_cast<std::ptrdiff_t>(drop));
    list.list_changed = true;
    return true;
}

bool move_mod_to_top(ModsList& list, std::size_t index) {
    return move_mod(list, index, 0);
}

bool move_mod_to_bottom(ModsList& list, std::size_t index) {
    return move_mod(list, index, list.entries.size());
}

void set_mod_enabled(ModsList& list, std::size_t index, bool enabled) {
    if (index >= list.entries.size() || list.entries[index].enabled == enabled) return;
    list.entries[index].enabled = enabled;
    list.list_changed = true;
}

void request_delete(ModsList& list, std::size_t index) {
    if (index < list.entries.size()) list.entries[index].delete_pending = true;
}

void cancel_delete(ModsList& list, std::size_t index) {
    if (index < list.entries.size()) list.entries[index].delete_pending = false;
}

bool lies_inside_mods(std::string_view mod_path) {
    std::error_code ec;
    const auto mods = stdfs::canonical(platform::to_path(std::string(MODS_DIR)), ec);
    if (ec) return false;
    auto p = native_mod_path(mod_path);
    if (!p.has_filename()) p = p.parent_path(); // a trailing separator
    // A link in MODS stands for a folder elsewhere: it is never treated as a mod folder of MODS.
    if (platform::is_link(platform::from_path(p))) return false;
    if (!stdfs::is_directory(stdfs::symlink_status(p, ec)) || ec) return false;
    const auto real = stdfs::canonical(p, ec);
    if (ec) return false;
    // Mods are direct subfolders of MODS; MODS itself or anything deeper is not one. The path in
    // openmw.cfg may spell the folders in another case, which Windows does not tell apart; the
    // normal form has one separator throughout, so the texts compare.
    auto text_of = [](const stdfs::path& p) { return platform::from_path(p.lexically_normal()); };
    return platform::same_file_name(text_of(real.parent_path()), text_of(mods)) &&
           !platform::same_file_name(text_of(real), text_of(mods));
}

DeleteOutcome delete_mod_folder(std::string_view mod_path) {
    if (!lies_inside_mods(mod_path)) {
        // A data folder of the player's elsewhere (the game's own data, say): it leaves the load
        // order, and only a list change carries that into openmw.cfg.
        appcore::log::info(MODS_LIST_LOG,
                           "'{}' is not a folder of MODS; it is removed from the list and left on disk",
                           mod_path);
        return DeleteOutcome::RemovedFromList;
    }
    std::error_code ec;
    const auto real = stdfs::canonical(native_mod_path(mod_path), ec);
    // Never through a link: a link inside a mod (or a junction on Windows) goes, not what it
    // points at.
    Result<> removed;
    if (!ec) removed = platform::remove_tree(platform::from_path(real));
    if (ec || !removed)
        appcore::log::warn(MODS_LIST_LOG, "The mod folder '{}' could not be deleted completely{}", mod_path,
                           removed ? "" : ": " + removed.error().detail);
    return DeleteOutcome::FolderDeleted;
}

bool remove_deleted_mod(ModsList& list, std::string_view mod_path, DeleteOutcome outcome) {
    auto& v = list.entries;
    auto it = std::find_if(v.begin(), v.end(), [&](const ModEntry& e) { return e.path == mod_path; });
    if (it == v.end()) return false;
    if (it->is_pack) remove_pack_name(list, it->display_name);
    if (outcome == DeleteOutcome::FolderDeleted)
        list.folder_changed = true;
    else
        list.list_changed = true;
    v.erase(it);
    return true;
}

bool pack_installed(const ModsList& list, std::string_view title) {
    return find_pack(list.installed_packs, title) != list.installed_packs.end();
}

void mark_pack_installed(ModsList& list, std::string_view title) {
    if (!pack_installed(list, title)) list.installed_packs.emplace_back(title);
}

void apply_mods_list(ModsList& list, OpenMwConfig& config) {
    if (!list.list_changed) return;
    config.mods = list.entries;
    config.modified = true;
    list.list_changed = false;
}

void open_mods_folder() {
    // The handler may not share the launcher's working folder: it gets the full path.
    std::error_code ec;
    auto dir = stdfs::absolute(platform::to_path(std::string(MODS_DIR)), ec);
    const std::string target = ec ? std::string(MODS_DIR) : platform::from_path(dir);
    if (auto opened = appcore::paths::open_path(target); !opened)
        appcore::log::error("launcher::appcore::paths", "Can't open MODS: {}", opened.error().detail);
}

std::string manual_install_url() {
    return appcore::endpoints::site_base_url() + "/mods-how-to";
}

void open_manual_install_help() {
    if (auto opened = appcore::paths::open_path(manual_install_url()); !opened)
        appcore::log::error(MODS_LIST_LOG, "Failed to open link: {}", opened.error().detail);
}

Result<> save_after_folder_deletion(ModsList& list, OpenMwConfig& config) {
    if (!list.folder_changed) return {};
    config.modified = true;
    auto saved = save_openmw_config(config);
    if (saved) list.folder_changed = false;
    return saved;
}

} // namespace velmora::settings
