#pragma once
// Unpacking of ZIP archives (patches, mods, graphical packs) into a folder on disk. Entries are
// streamed through fixed buffers, so memory stays bounded whatever the archive size. Entry names
// come from outside: a name that could reach outside the destination, or that Windows cannot
// create, is skipped (and logged), never written. The caller logs the error and chooses the
// message the player sees.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/progress.hpp"
#include "appcore/task_runtime.hpp"
#include "utils/result.hpp"

namespace velmora::appcore {

// Unpacks every entry of `archive` in central-directory order into `destination` (created when
// needed). After each extracted entry i of N an Unpacking record {i, N} is sent;
// skipped entries send nothing. With `strip_top_folder` the first component of every name is
// dropped. The first failure ends the call and is returned; what was written stays. Cancelling
// lets the entries in progress finish and stops before the next one (returned as an error).
Result<> extract_archive(const std::string& archive, const std::string& destination, Sender<Progress> sender,
                         bool strip_top_folder, const CancelToken& cancel = CancelToken{});

// What the files of `archive` unpack to by its own directory: the room to check before unpacking.
// Unpacking writes no entry beyond its declared size (an archive that lies fails).
Result<std::uint64_t> unpacked_size(const std::string& archive);

// The entry name as a "/"-separated path that stays inside the destination, or nothing when the
// entry must be skipped. "/" and "\" both separate components on every platform, so an archive
// made on Windows cannot climb out elsewhere either. Rejected on every system, since the client is
// a Windows program: absolute names, drive or root prefixes, any ":", the characters Windows
// refuses in names (< > " | ? * and controls), empty components, ".." above the start, components
// Windows would silently rename (trailing dot or space) and Windows device names (CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, COM1-9, LPT1-9 and the superscript-digit COM and LPT, in any case, with or
// without an extension). "." is ignored; "a/../b" becomes "b".
std::optional<std::string> safe_entry_name(std::string_view stored_name);

// One entry as safe_entry_name gives it, and whether the archive stores it as a folder.
struct EntryTarget {
    std::string_view path;
    bool folder = false;
};

// Whether unpacking these entries side by side could end otherwise than one after another: two of
// them name one file as Windows sees it (the later one must win), or a file stands where another
// needs a folder (which one fails depends on the order). Case is folded as Windows folds it, on
// every system, so the answer is the same wherever the archive is unpacked.
bool targets_overlap(const std::vector<EntryTarget>& targets);

} // namespace velmora::appcore
