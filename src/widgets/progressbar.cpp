#include "widgets/progressbar.hpp"

#include <algorithm>

namespace velmora::widgets {

void ProgressBar::draw(gui_backend::TextureSink& textures) const {
    if (!ensure_texture(slot, "progress", textures)) return;
    // A task's percentage outside 0..100 would stretch the picture past its frame.
    const float fraction = std::clamp(percent, 0.0f, 100.0f) / 100.0f;
    if (!(fraction > 0.0f)) return;
    const ImVec2 max(PROGRESS_POS.x + slot.width * fraction, PROGRESS_POS.y + slot.height);
    ImGui::GetWindowDrawList()->AddImage(gui_backend::to_imgui(*slot.texture), PROGRESS_POS, max,
                                         ImVec2(0, 0), ImVec2(fraction, 1), NORMAL_TINT);
}

} // namespace velmora::widgets
