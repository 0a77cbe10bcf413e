#include "settings/openmwcfg.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "appcore/paths.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "settings/mods_list.hpp"
#include "utils/text.hpp"

namespace velmora::settings {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view OPENMWCFG_LOG = "launcher::settings::openmwcfg";
constexpr std::string_view RESOURCE_COPY = "tes3mp/vmresources";
constexpr std::string_view ENGINE_RESOURCES = "tes3mp/resources";

bool path_exists(const stdfs::path& p) {
    std::error_code ec;
    return stdfs::exists(p, ec);
}

// The last component of a mod path written with either separator.
std::string_view folder_name_of(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    auto sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::optional<std::string> read_mod_description(const stdfs::path& folder) {
    auto text = appcore::fs::read_file(platform::from_path(folder / "mod.txt"));
    if (!text || !utils::text::is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

// How much of a line's start trim would take.
std::size_t indent_of(std::string_view line) {
    auto rest = utils::text::trim(line);
    return rest.empty() ? line.size() : static_cast<std::size_t>(rest.data() - line.data());
}

// A line of openmw.cfg or of its patch without its line end and without the byte-order marks
// where it starts. Every CR before the LF belongs to the line end (CRLF written through a Windows
// text-mode stream arrives as "\r\r\n"): a comment that kept one would lose it the next time the
// file is read. A mark is nothing wherever a line starts, before or after its indentation, as at
// the top of the file: a name that kept one would be read back without it once a save put its
// line first, and an indented "data" line behind one would stop being kept as it is.
std::string read_line(std::string_view line) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    while (line.ends_with('\r')) line.remove_suffix(1);
    std::string out;
    for (auto lead = indent_of(line); line.substr(lead).starts_with(BOM); lead = indent_of(line)) {
        out.append(line.substr(0, lead));
        line.remove_prefix(lead + BOM.size());
    }
    out.append(line);
    return out;
}

void parse_mod_line(OpenMwConfig& config, std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return;
    std::string path = utils::text::remove_all(line.substr(eq + 1), "\"");
    std::error_code ec;
    if (!stdfs::is_directory(native_mod_path(path), ec)) return;
    std::string folder(folder_name_of(path));
    bool enabled = line.starts_with("data");
    config.mods.push_back(make_mod_entry(std::move(path), folder, enabled));
}

void parse_setting_line(OpenMwConfig& config, std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return;
    auto key = utils::text::trim(line.substr(0, eq));
    auto value = utils::text::trim(line.substr(eq + 1));
    // An indented "data..." or "#..." line would be written back unindented and then read as a mod
    // or a comment: keep it exactly as it is, so a save never changes what the file means.
    if (key.starts_with("data") || key.starts_with('#')) {
        config.entries.push_back({std::string(line), {}, EntryKind::Verbatim});
        return;
    }
    if (key == "fallback") {
        auto comma = value.find(',');
        if (comma == std::string_view::npos) {
            // The engine cannot use it either, but it is the player's line: keep it untouched.
            config.entries.push_back({std::string(line), {}, EntryKind::Verbatim});
            return;
        }
        config.entries.push_back(
            {std::string(value.substr(0, comma)), std::string(value.substr(comma + 1)), EntryKind::Fallback});
    } else if (key != "fallback-archive") { // archive lines are regenerated from the enabled mods
        config.entries.push_back({std::string(key), std::string(value), EntryKind::Plain});
    }
}

void parse_line(OpenMwConfig& config, std::string_view line) {
    if (line.starts_with("#data") || line.starts_with("data")) {
        parse_mod_line(config, line);
    } else if (line.starts_with('#')) {
        config.entries.push_back({std::string(line), {}, EntryKind::Comment});
    } else if (!utils::text::trim(line).empty()) {
        parse_setting_line(config, line);
    } else {
        config.entries.push_back({{}, {}, EntryKind::Blank});
    }
}

void parse_openmw_cfg(OpenMwConfig& config, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!utils::text::is_valid_utf8(line)) continue;
        parse_line(config, read_line(line));
    }
}

// Every folder in MODS that no mod names yet joins the list, disabled. A set keeps this linear in
// the number of mods.
void merge_mods_folder(OpenMwConfig& config) {
    const auto mods_dir = platform::to_path(std::string(MODS_DIR));
    if (!path_exists(mods_dir)) return;
    std::unordered_set<std::string> known;
    known.reserve(config.mods.size() * 2);
    for (const auto& mod : config.mods) known.insert(comparable_mod_path(mod.path));

    const std::string prefix = appcore::paths::launcher_dir_prefix() + std::string(MODS_DIR) + "\\";
    std::error_code ec;
    stdfs::directory_iterator it(mods_dir, ec), end;
    if (ec)
        appcore::log::error(OPENMWCFG_LOG, "Cannot list the MODS folder: {}", platform::error_message(ec));
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec)) continue;
        std::string name = platform::from_path(it->path().filename());
        if (is_install_staging_name(name)) continue; // an install still unpacking, or a killed one
        if (utils::text::has_newline(name)) {
            appcore::log::warn(OPENMWCFG_LOG, "Ignoring a mod folder whose name holds a line break");
            continue;
        }
        std::string path = prefix + name;
        // Off Windows the prefix itself has "/", so both sides get the same normalisation.
        if (!known.insert(comparable_mod_path(path)).second) continue;
        config.mods.push_back(make_mod_entry(std::move(path), name, false));
    }
    if (ec)
        appcore::log::error(OPENMWCFG_LOG, "Error while listing the MODS folder: {}",
                            platform::error_message(ec));
}

// ---- resource copy sync -------------------------------------------------------------------------

stdfs::path resource_copy(std::string_view sub) {
    return platform::to_path(std::string(RESOURCE_COPY) + "/" + std::string(sub));
}
stdfs::path engine_resources(std::string_view sub) {
    return platform::to_path(std::string(ENGINE_RESOURCES) + "/" + std::string(sub));
}

// The entry of `dir` the client opens for `name`. The client finds names without regard to case,
// on Windows and under Wine alike; off Windows the launcher must look the same way, or a mod's
// "MyGUI/Openmw_Font.xml" would land beside the engine's "openmw_font.xml", which the client
// would go on reading. On Windows the first look finds it already. Names of the client's
// resources are ASCII.
stdfs::path client_entry(const stdfs::path& dir, const stdfs::path& name) {
    std::error_code ec;
    if (stdfs::exists(stdfs::symlink_status(dir / name, ec))) return dir / name;
    const std::string wanted = platform::from_path(name);
    stdfs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (utils::text::iequals_ascii(platform::from_path(it->path().filename()), wanted)) return it->path();
    return dir / name;
}

// The sync repeats at every save, so its failures are only noted; they never stop a save.
void note_sync_failure(std::string_view what, const stdfs::path& p, const std::error_code& ec) {
    appcore::log::warn(OPENMWCFG_LOG, "Mod resources: cannot {} {}: {}", what, platform::from_path(p),
                       platform::error_message(ec));
}

// Copies the files (one level) of a mod's interface or shader folder over the resource copy's.
void copy_flat(const stdfs::path& from, const stdfs::path& to) {
    std::error_code ec;
    stdfs::directory_iterator it(from, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        auto target = client_entry(to, it->path().filename());
        if (auto copied =
                platform::copy_file_replacing(platform::from_path(it->path()), platform::from_path(target));
            !copied)
            appcore::log::warn(OPENMWCFG_LOG, "Mod resources: {}", copied.error().detail);
    }
    if (ec) note_sync_failure("list", from, ec);
}

// For each name in a disabled mod's folder, puts the engine's own file back, or removes the
// mod's file when the engine has none of that name.
void restore_flat(const stdfs::path& mod_dir, const stdfs::path& engine_dir, const stdfs::path& copy_dir) {
    std::error_code ec;
    stdfs::directory_iterator it(mod_dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename();
        auto original = client_entry(engine_dir, name);
        auto target = client_entry(copy_dir, name);
        std::error_code op_ec;
        if (stdfs::is_regular_file(original, op_ec)) {
            if (auto restored =
                    platform::copy_file_replacing(platform::from_path(original), platform::from_path(target));
                !restored)
                appcore::log::warn(OPENMWCFG_LOG, "Mod resources: {}", restored.error().detail);
        } else if (auto removed = platform::remove_path(platform::from_path(target)); !removed) {
            appcore::log::warn(OPENMWCFG_LOG, "Mod resources: {}", removed.error().detail);
        }
    }
    if (ec) note_sync_failure("list", mod_dir, ec);
}

void sync_enabled_mod(const stdfs::path& mod_dir) {
    const auto res = client_entry(mod_dir, "resources");
    if (!path_exists(res)) return;
    const auto textures = resource_copy("textures");
    // The first enabled mod with textures fills the folder; later ones find it present.
    if (const auto mod_textures = client_entry(res, "textures");
        path_exists(mod_textures) && !path_exists(textures)) {
        std::error_code ec;
        stdfs::copy(mod_textures, textures, stdfs::copy_options::recursive, ec);
        if (ec) note_sync_failure("copy to", textures, ec);
    }
    if (const auto mygui = client_entry(res, "mygui"); path_exists(mygui))
        copy_flat(mygui, resource_copy("mygui"));
    if (const auto shaders = client_entry(res, "shaders"); path_exists(shaders))
        copy_flat(shaders, resource_copy("shaders"));
}

void restore_disabled_mod(const stdfs::path& mod_dir) {
    const auto res = client_entry(mod_dir, "resources");
    if (!path_exists(res)) return;
    if (auto removed = platform::remove_tree(platform::from_path(resource_copy("textures"))); !removed)
        appcore::log::warn(OPENMWCFG_LOG, "Mod resources: {}", removed.error().detail);
    if (const auto mygui = client_entry(res, "mygui"); path_exists(mygui))
        restore_flat(mygui, engine_resources("mygui"), resource_copy("mygui"));
    if (const auto shaders = client_entry(res, "shaders"); path_exists(shaders))
        restore_flat(shaders, engine_resources("shaders"), resource_copy("shaders"));
}

// The archives of a mod folder: plain files with the extension "bsa" in any case, in directory
// order. The client loads "Sky.BSA" as well, on Windows and under Wine alike.
Result<std::vector<std::string>> list_archives(const stdfs::path& mod_dir) {
    std::vector<std::string> archives;
    std::error_code ec;
    stdfs::directory_iterator it(mod_dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) ||
            !utils::text::iequals_ascii(platform::from_path(it->path().extension()), ".bsa"))
            continue;
        archives.push_back(platform::from_path(it->path().filename()));
    }
    if (ec) return fail(platform::error_message(ec));
    return archives;
}

// ---- writing ------------------------------------------------------------------------------------

void write_entry(std::string& out, const ConfigEntry& e) {
    if (utils::text::has_newline(e.name) || utils::text::has_newline(e.value)) {
        // One entry is one line: a value with a line break would smuggle in lines of its own.
        appcore::log::error(OPENMWCFG_LOG, "Not writing the openmw.cfg entry '{}': it holds a line break",
                            e.name);
        return;
    }
    switch (e.kind) {
    case EntryKind::Plain:
        out.append(e.name).append("=").append(e.value);
        break;
    case EntryKind::Fallback:
        out.append("fallback=").append(e.name).append(",").append(e.value);
        break;
    case EntryKind::Blank:
        break;
    case EntryKind::Comment:
    case EntryKind::Verbatim:
        out.append(e.name);
        break;
    }
    out.push_back('\n');
}

void write_mod(std::string& out, const ModEntry& mod) {
    if (utils::text::has_newline(mod.path)) {
        appcore::log::error(OPENMWCFG_LOG, "Not writing the mod '{}': its path holds a line break",
                            mod.display_name);
        return;
    }
    const auto dir = native_mod_path(mod.path);
    if (!path_exists(dir)) return; // removed since it was listed
    if (!mod.enabled) {
        out.append("#data=\"").append(mod.path).append("\"\n");
        restore_disabled_mod(dir);
        return;
    }
    out.append("data=\"").append(mod.path).append("\"\n");
    auto archives = list_archives(dir);
    if (!archives) {
        appcore::log::error(OPENMWCFG_LOG,
                            "Cannot list the mod folder {}: {}; its archives and resources are skipped",
                            mod.path, archives.error().detail);
        return;
    }
    sync_enabled_mod(dir);
    for (const auto& name : *archives) {
        if (utils::text::has_newline(name)) continue;
        out.append("fallback-archive=").append(name).push_back('\n');
    }
}

// ---- patch --------------------------------------------------------------------------------------

void merge_patch_line(OpenMwConfig& config, std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return;
    auto key = line.substr(0, eq);
    auto value = line.substr(eq + 1);
    if (key != "fallback") {
        set_fallback(config, utils::text::trim(key), utils::text::trim(value));
        return;
    }
    auto comma = value.find(',');
    if (comma != std::string_view::npos) {
        set_fallback(config, utils::text::trim(value.substr(0, comma)),
                     utils::text::trim(value.substr(comma + 1)));
        return;
    }
    // A fallback line without a value part reaches openmw.cfg as it was shipped, once.
    bool present = std::any_of(config.entries.begin(), config.entries.end(), [&](const ConfigEntry& e) {
        return e.kind == EntryKind::Verbatim && e.name == line;
    });
    if (!present) {
        config.entries.push_back({std::string(line), {}, EntryKind::Verbatim});
        config.modified = true;
    }
}

} // namespace

std::string mods_folder_path(std::string_view folder_name) {
    return appcore::paths::launcher_dir_prefix() + std::string(MODS_DIR) + "\\" + std::string(folder_name);
}

ModEntry make_mod_entry(std::string path, std::string_view folder_name, bool enabled) {
    ModEntry mod;
    mod.display_name = utils::text::remove_all(folder_name, "_pack");
    mod.is_pack = folder_name.find("_pack") != std::string_view::npos;
    mod.description = read_mod_description(native_mod_path(path));
    mod.path = std::move(path);
    mod.enabled = enabled;
    return mod;
}

OpenMwConfig load_openmw_config() {
    OpenMwConfig config;
    const auto mods_dir = platform::to_path(std::string(MODS_DIR));
    if (!path_exists(mods_dir)) {
        std::error_code ec;
        stdfs::create_directory(mods_dir, ec);
        if (ec)
            appcore::log::error(OPENMWCFG_LOG, "Error creating MODS dir: {}", platform::error_message(ec));
    }
    if (auto text = appcore::fs::read_file(std::string(OPENMW_CFG_PATH))) parse_openmw_cfg(config, *text);
    merge_mods_folder(config);
    config.modified = false;
    return config;
}

Result<> save_openmw_config(OpenMwConfig& config) {
    if (!config.modified) return {};
    const std::string path(OPENMW_CFG_PATH);
    if (!appcore::fs::exists(path)) {
        // The launcher completes a client's file but never makes one up.
        appcore::log::error(OPENMWCFG_LOG, "Not writing {}: the file does not exist", path);
        config.modified = false;
        return {};
    }
    if (platform::is_read_only(path)) {
        appcore::log::error(OPENMWCFG_LOG, "Cannot write {}: the file is read-only", path);
        return fail(ErrorKind::ReadOnly, path + " is read-only");
    }
    std::string out;
    for (const auto& e : config.entries) write_entry(out, e);
    for (const auto& mod : config.mods) write_mod(out, mod);
    if (auto written = appcore::fs::write_file_atomic(path, out); !written) {
        appcore::log::error(OPENMWCFG_LOG, "Error writing {}: {}; the file is left as it was", path,
                            written.error().detail);
        return written;
    }
    config.modified = false;
    return {};
}

std::string get_fallback(const OpenMwConfig& config, std::string_view name, std::string_view def) {
    for (const auto& e : config.entries)
        if (e.kind != EntryKind::Verbatim && e.name == name) return e.value;
    return std::string(def);
}

void set_fallback(OpenMwConfig& config, std::string_view name, std::string_view value) {
    config.modified = true;
    for (auto& e : config.entries) {
        if (e.kind != EntryKind::Verbatim && e.name == name) {
            e.value = std::string(value);
            return;
        }
    }
    config.entries.push_back({std::string(name), std::string(value), EntryKind::Fallback});
}

std::unique_lock<std::mutex> lock_openmw_cfg() {
    static std::mutex file_lock;
    return std::unique_lock(file_lock);
}

Result<> apply_openmw_patch() {
    const std::string patch(OPENMW_CFG_PATCH_PATH);
    if (!appcore::fs::exists(patch)) return {};
    auto lock = lock_openmw_cfg();
    auto config = load_openmw_config();
    auto text = appcore::fs::read_file(patch);
    if (!text) return fail(text.error().detail);
    if (!utils::text::is_valid_utf8(*text)) return fail(patch + " is not UTF-8 text");

    std::string_view rest = *text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        merge_patch_line(config, read_line(line));
    }
    // A patch that could not be written stays for the next run instead of being lost.
    if (auto saved = save_openmw_config(config); !saved) return saved;

    return platform::remove_path(patch);
}

// Mod paths in openmw.cfg are Windows paths ("<launcher folder>\MODS\<name>"). Off Windows the
// client runs under Wine, which reads "\" as a separator, so the launcher's own file work on those
// paths reads it the same way.
stdfs::path native_mod_path(std::string_view text) {
    std::string s(text);
    if constexpr (platform::PATH_SEPARATOR != '\\') std::replace(s.begin(), s.end(), '\\', '/');
    return platform::to_path(s);
}

std::string comparable_mod_path(std::string_view path) {
    std::string s = utils::text::remove_all(path, "\"");
    std::replace(s.begin(), s.end(), '/', '\\');
    return platform::file_name_key(s);
}

} // namespace velmora::settings
