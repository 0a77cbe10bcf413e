#pragma once
// Room on the disk before a download or an unpacking starts: a full disk is reported up front, in
// numbers the player can act on, instead of as a write error halfway through.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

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

// A NoSpace error carrying the shortage, for the flow that words it for the player.
Error space_error(const SpaceShortage& shortage, std::string detail);

} // namespace velmora::appcore
