#include "widgets/percent_widget.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::widgets {

namespace {

struct ByteUnit {
    std::uint64_t from; // smallest total shown in this unit
    unsigned shift;
    const char* suffix;
};

// Largest first; the first row whose bound the total reaches is taken.
constexpr ByteUnit BYTE_UNITS[] = {
    {1'000'000'000, 30, " Gb"},
    {100'000'000, 20, " Mb"},
    {1'000, 10, " Kb"},
    {0, 0, " B"},
};

} // namespace

std::string percent_text(float percent) {
    // Rounded down; NaN and negatives read as 0, and no value can overflow the conversion.
    const long long whole = percent > 0.0f ? static_cast<long long>(std::floor(std::min(percent, 1e9f))) : 0;
    return std::to_string(whole) + "%";
}

std::string byte_progress_text(std::uint64_t downloaded, std::uint64_t total) {
    for (const ByteUnit& unit : BYTE_UNITS) {
        if (total >= unit.from)
            return std::to_string(downloaded >> unit.shift) + "/" + std::to_string(total >> unit.shift) +
                   unit.suffix;
    }
    return {}; // unreachable: the last row takes every total
}

void PercentWidget::draw(gui_backend::TextureSink& textures) const {
    if (!ensure_texture(slot, "load_back", textures)) return;
    const ImVec2 size = full_size(slot);
    ImGui::GetWindowDrawList()->AddImage(gui_backend::to_imgui(*slot.texture), BADGE_POS,
                                         ImVec2(BADGE_POS.x + size.x, BADGE_POS.y + size.y));
    const ImVec2 centre(BADGE_POS.x + size.x / 2.0f, BADGE_POS.y + size.y / 2.0f);
    draw_centred_text(percent_text(percent), centre, BADGE_PERCENT_SIZE, BADGE_TEXT_COLOUR);
    const std::string small = detail ? std::string(*detail) : byte_progress_text(downloaded, total);
    draw_centred_text(small, ImVec2(centre.x, centre.y + BADGE_BYTES_OFFSET), BADGE_BYTES_SIZE,
                      BADGE_TEXT_COLOUR);
}

} // namespace velmora::widgets
