#pragma once
// The working copy of the mods list that the mods page edits: load order, enabled flags, deletions
// with their confirmation, rescans of MODS and the installs of the catalogue pages. It reaches the
// openmw.cfg model only when the settings page saves with a list change.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/openmwcfg.hpp"
#include "utils/result.hpp"

namespace velmora::settings {

inline constexpr std::string_view PACK_SUFFIX = "_pack";

// An install unpacks into a hidden folder of MODS named "." + key + ".partial" and renames what it
// unpacked into place only once complete: such a folder is never a mod, whatever a rescan finds.
inline constexpr std::string_view STAGING_SUFFIX = ".partial";
bool is_install_staging_name(std::string_view folder_name);

struct ModsList {
    std::vector<ModEntry> entries;            // the rows shown, in load order
    bool list_changed = false;                // reordered, ticked, added or dropped from the list
    bool folder_changed = false;              // a mod folder was deleted on disk from the page
    std::vector<std::string> installed_packs; // display names of the pack rows
};

// The working list at start-up: a copy of the model's mods, and the packs among them.
ModsList make_mods_list(const OpenMwConfig& config);

// A folder name as the page shows it: every "_pack" removed.
std::string display_name_of(std::string_view folder_name);

// The row of the mod installed in MODS/<display name> (MODS/<display name>_pack for a pack), with its
// mod.txt as description (read from disk); `enabled` unset.
ModEntry installed_mod_entry(std::string_view display_name, bool is_pack);
// Appends a row to the list. A folder the list already names is not listed twice: that row takes
// the new row's enabled value instead. Returns the index of the row.
std::size_t add_mod_entry(std::vector<ModEntry>& list, ModEntry entry);

// A rescan of MODS in two halves. The disk half: every usable folder of MODS as an unticked row, in
// name order, named as it is on disk (the rows point at the real folders); nothing when MODS is
// missing or cannot be listed (logged). The list half: appends, at the end, the rows the list does
// not name yet; new rows are not a list change. Returns the number added.
std::optional<std::vector<ModEntry>> read_mods_folder();
std::size_t append_new_mods(std::vector<ModEntry>& list, std::vector<ModEntry> found);

// Drag and drop: moves row `from` to the gap before row `drop` (`drop` == size: after the last
// row). Dropping a row into either gap beside itself changes nothing. True when the order changed
// (then list_changed is set).
bool move_mod(ModsList& list, std::size_t from, std::size_t drop);
bool move_mod_to_top(ModsList& list, std::size_t index);
bool move_mod_to_bottom(ModsList& list, std::size_t index);

// The checkbox of a row; a change sets list_changed.
void set_mod_enabled(ModsList& list, std::size_t index, bool enabled);

// The row's confirmation: the bin button asks, the "no" button takes it back.
void request_delete(ModsList& list, std::size_t index);
void cancel_delete(ModsList& list, std::size_t index);

enum class DeleteOutcome {
    FolderDeleted,   // the folder lay inside MODS and was removed (or what could be)
    RemovedFromList, // the folder lies elsewhere: the row goes, the folder stays on disk
};

// The "yes" button in two halves. The disk half: removes the folder of `mod_path` when it lies
// inside MODS (compared by canonical path, a symbolic link is never followed out of MODS), otherwise
// leaves the disk alone. The list half: the row of `mod_path` goes, found by its path wherever it
// moved meanwhile; a folder deleted on disk sets folder_changed, a row dropped while its folder
// stays sets list_changed, so the next save leaves it out of openmw.cfg; a pack's name leaves
// installed_packs. False when no row has that path any more.
DeleteOutcome delete_mod_folder(std::string_view mod_path);
bool remove_deleted_mod(ModsList& list, std::string_view mod_path, DeleteOutcome outcome);

// Whether the folder of a mod path lies inside MODS (canonical paths; the folder must exist).
bool lies_inside_mods(std::string_view mod_path);

// Graphical packs page: whether a pack is installed, and recording a finished install.
bool pack_installed(const ModsList& list, std::string_view title);
void mark_pack_installed(ModsList& list, std::string_view title);

// Handing the working list to the openmw.cfg model before a save: when the list changed, it replaces the
// model's mods and marks the model modified; list_changed is cleared.
void apply_mods_list(ModsList& list, OpenMwConfig& config);

// The right panel's buttons. Failures are logged ("Can't open MODS: ", "Failed to open link: ").
void open_mods_folder();
std::string manual_install_url(); // SITE_BASE_URL + "/mods-how-to"
void open_manual_install_help();

// Closing the settings page without a list change after folders were deleted: the model is
// marked and saved so openmw.cfg stops naming them. folder_changed is cleared once saved.
Result<> save_after_folder_deletion(ModsList& list, OpenMwConfig& config);

} // namespace velmora::settings
