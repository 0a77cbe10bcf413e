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

struct ModsList {
    std::vector<ModEntry> entries;            // the rows shown, in load order
    bool list_changed = false;                // reordered, ticked, added or dropped from the list
    bool folder_changed = false;              // a mod folder was deleted on disk from the page
    std::vector<std::string> installed_packs; // display names of the pack rows
    // Set by a confirmed deletion and consumed after the list is drawn. The path guards against a
    // row that moved in between: the removal always takes the row that was confirmed.
    std::optional<std::size_t> entry_to_remove;
    std::string entry_to_remove_path;
};

// The working list at start-up: a copy of the model's mods, and the packs among them.
ModsList make_mods_list(const OpenMwConfig& config);

// A folder name as the page shows it: every "_pack" removed.
std::string display_name_of(std::string_view folder_name);

// Appends the mod in MODS/<display name> (MODS/<display name>_pack for a pack), with its mod.txt
// as description. A folder the list already names is not listed twice: that row takes the enabled
// value instead. Returns the index of the row.
std::size_t add_mod_entry(std::vector<ModEntry>& list, std::string_view display_name, bool enabled,
                          bool is_pack);
// The two halves of it: the row of an installed mod or pack (reads its mod.txt; `enabled` unset),
// and adding a row to the list as above, with the row's enabled value.
ModEntry installed_mod_entry(std::string_view display_name, bool is_pack);
std::size_t add_mod_entry(std::vector<ModEntry>& list, ModEntry entry);

// Lists every folder of MODS not yet in the list, unticked, at the end. Folder names are used as
// they are on disk (the rows point at the real folders). New rows are not a list change. A MODS
// that is missing or cannot be listed leaves the list alone (logged). Returns the number added.
std::size_t rescan_mods_folder(std::vector<ModEntry>& list);
// The two halves of it: every usable folder of MODS as an unticked row, in name order (nothing when
// MODS is missing or cannot be listed: logged), and appending the rows the list does not name yet.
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
    NoSuchRow,
};

// The "yes" button: removes the row's folder from disk when it lies inside MODS (compared by canonical path,
// a symbolic link is never followed out of MODS), otherwise only drops the row. The row itself is removed
// later by finish_pending_removal. A folder deleted on disk sets folder_changed; a row dropped while its
// folder stays sets list_changed, so the next save leaves it out of openmw.cfg. A pack's name leaves
// installed_packs.
DeleteOutcome confirm_delete(ModsList& list, std::size_t index);
// The two halves of it: the disk (the folder of `mod_path` removed when it lies inside MODS; only
// FolderDeleted or RemovedFromList), and the list (the row of `mod_path` goes at once, with its
// pack name and the flag the outcome sets). False when no row has that path any more.
DeleteOutcome delete_mod_folder(std::string_view mod_path);
bool remove_deleted_mod(ModsList& list, std::string_view mod_path, DeleteOutcome outcome);

// After the list is drawn: removes the confirmed row, if any.
void finish_pending_removal(ModsList& list);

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
