#include "widgets/background.hpp"

#include <imgui_internal.h>

namespace velmora::widgets {

Response BackgroundImage::draw(gui_backend::TextureSink& textures) const {
    if (!ensure_texture(slot, "background", textures)) return {};
    const ImVec2 origin(0, 0);
    // The buttons lie on top of the picture: it yields the hover to them (AllowItemOverlap with
    // SetItemAllowOverlap), so a press on a button never starts a drag.
    Response r = sense_area("background", origin, full_size(slot), ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    ImGui::GetWindowDrawList()->AddImage(gui_backend::to_imgui(*slot.texture), origin, full_size(slot),
                                         ImVec2(0, 0), ImVec2(1, 1), greyed ? GREYED_TINT : NORMAL_TINT);
    return r;
}

bool background_dragged(const Response& background) {
    return background.held && background.id != 0 && ImGui::GetActiveID() == background.id &&
           ImGui::IsMouseDown(ImGuiMouseButton_Left);
}

} // namespace velmora::widgets
