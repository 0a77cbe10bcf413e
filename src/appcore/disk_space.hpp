#pragma once
// Room on the disk before a download or an unpacking starts: a full disk is reported up front, in
// words the player can act on, instead of as a write error halfway through.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::appcore {

// Kept free beyond the data itself: room for the log and the settings the launcher still writes,
// plus a share of the data for the file system's own overhead (cluster rounding of many small
// files, folder entries).
inline constexpr std::uint64_t SPACE_MARGIN = 1ull << 20;
inline constexpr std::uint64_t SPACE_MARGIN_SHARE = 32; // 1/32 of the data

// The data plus the margin (saturating).
std::uint64_t space_needed(std::uint64_t bytes);

struct SpaceShortage {
    std::uint64_t needed = 0; // the data plus the margin
    std::uint64_t available = 0;
};

// Whether the volume holding `path` (a file or folder; the nearest existing parent is asked) has
// room for `bytes` plus the margin. Nothing when it has, or when the free space cannot be read.
std::optional<SpaceShortage> check_free_space(const std::string& path, std::uint64_t bytes);

// "1,5 ГБ", "300 МБ", "12 КБ", "900 Б".
std::string size_text(std::uint64_t bytes);

// The message shown to the player: how much is needed and how much is free. Kept for the whole run,
// as the TaskStatus records that show it hold a view.
std::string_view space_message(const SpaceShortage& shortage);

} // namespace velmora::appcore
