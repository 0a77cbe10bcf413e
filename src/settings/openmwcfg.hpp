#pragma once
#include <filesystem>
// The model of the client's tes3mp/openmw.cfg. The launcher owns its mod part: mods found in MODS
// are merged in, the pages edit the order and the fallback values, and a save writes the file
// back while bringing the resource copy in line with the enabled mods.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace velmora::settings {

inline constexpr std::string_view OPENMW_CFG_PATH = "tes3mp/openmw.cfg";
inline constexpr std::string_view OPENMW_CFG_PATCH_PATH = "tes3mp/openmw.cfg.patch";
inline constexpr std::string_view MODS_DIR = "MODS";

struct ModEntry {
    std::string display_name;               // folder name without any "_pack"
    std::optional<std::string> description; // mod.txt; nothing when missing or not UTF-8
    std::string path;                       // as written in openmw.cfg, without double quotes
    bool enabled = false;                   // "data=" when true, "#data=" when false
    bool delete_pending = false;            // mods page: the row shows its delete confirmation
    bool page_flag = false;                 // second per-row state kept for the mods page
    bool is_pack = false;                   // folder name contains "_pack"
};

enum class EntryKind : std::uint8_t {
    Plain,    // name=value
    Fallback, // fallback=name,value
    Blank,    // empty line
    Comment,  // the whole line is the name
    Verbatim, // a line kept exactly as read (a fallback line without ","): the whole line is the name
};

struct ConfigEntry {
    std::string name;
    std::string value;
    EntryKind kind = EntryKind::Plain;
};

struct OpenMwConfig {
    std::vector<ModEntry> mods;       // load order, written in this order
    std::vector<ConfigEntry> entries; // every other line, in file order
    bool modified = false;            // the file is written only when set
};

// Reads tes3mp/openmw.cfg (a missing file gives empty lists) and appends every MODS folder not
// yet listed as a disabled mod. Creates MODS when it is missing.
OpenMwConfig load_openmw_config();

// Writes the model back when modified: the entries, then one data line per mod whose folder
// exists, with the enabled mods' archives; syncs the resource copy with the mods. The file is
// only ever replaced, never created. A failed write keeps the old file, logs, leaves modified set
// and returns the error; a missing file is logged and clears modified.
Result<> save_openmw_config(OpenMwConfig& config);

// The value of the first entry named `name`, else `def`.
std::string get_fallback(const OpenMwConfig& config, std::string_view name, std::string_view def);
// Replaces the value of the first entry named `name` (keeping its kind) or appends a fallback.
void set_fallback(OpenMwConfig& config, std::string_view name, std::string_view value);

// Held by every read-modify-write of openmw.cfg: an update applies its patch on a task thread
// while the settings page may save.
std::unique_lock<std::mutex> lock_openmw_cfg();

// Merges a pending tes3mp/openmw.cfg.patch into openmw.cfg and deletes the patch. Reports a patch
// that cannot be read or deleted, and a failed write (the patch is then kept for the next run).
Result<> apply_openmw_patch();

// The path of MODS/<folder> as written in openmw.cfg: launcher_dir_prefix, "MODS", "\", folder.
std::string mods_folder_path(std::string_view folder_name);
// A mod entry for a folder: display name and pack flag from the folder name, description from
// its mod.txt.
// A mod path of openmw.cfg as a path this system can open ("\" read as a separator off Windows).
std::filesystem::path native_mod_path(std::string_view text);
// A mod path as a key for matching rows: quotes dropped, "/" read as "\", case folded where the
// file system folds it (Windows: "mods\sky" is the folder "MODS\Sky"). Off Windows the rows are
// folders found under their exact names, and two names that differ in case are two folders.
std::string comparable_mod_path(std::string_view path);

ModEntry make_mod_entry(std::string path, std::string_view folder_name, bool enabled);

} // namespace velmora::settings
