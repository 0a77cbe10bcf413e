#pragma once
// The progress badge: the percentage in large figures and the bytes done of the total below it
// (or what else the work counts).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "widgets/widget_support.hpp"

namespace velmora::widgets {

inline const ImVec2 BADGE_POS{290, 190};
inline constexpr ImU32 BADGE_TEXT_COLOUR = IM_COL32(96, 96, 96, 255);
inline constexpr float BADGE_PERCENT_SIZE = 50.0f;
// The byte count: EB Garamond's figures are old-style (3, 4, 5, 7 and 9 hang below the line, 6
// and 8 rise above it), so the small line needs a pixel more than 15 and a few pixels of air below
// the percent's hanging figures to stay readable.
inline constexpr float BADGE_BYTES_SIZE = 16.0f;
inline constexpr float BADGE_BYTES_OFFSET = 34.0f; // below the badge centre

// "42%" for 42.9: the percentage rounded down.
std::string percent_text(float percent);
// "4882/58593 Kb" for 5,000,000 of 60,000,000 bytes: the unit follows the total, both numbers
// are shifted by the unit's bits.
std::string byte_progress_text(std::uint64_t downloaded, std::uint64_t total);

struct PercentWidget {
    TextureSlot& slot;
    float percent = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
    // Drawn instead of the byte count when the work counts something else (unpacked entries).
    std::optional<std::string_view> detail;

    void draw(gui_backend::TextureSink& textures) const;
};

} // namespace velmora::widgets
