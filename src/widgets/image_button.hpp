#pragma once
// A picture button: a two-state sprite (normal above, hovered below) at a fixed position.
#include <string_view>

#include "widgets/widget_support.hpp"

namespace velmora::widgets {

struct ImageButton {
    TextureSlot& slot;
    std::string_view texture_name; // names the artwork and the hit area
    ImVec2 pos;                    // top-left, window pixels
    bool visible = true;
    bool greyed = false;

    // The area senses hovers and clicks even while hidden; the page decides whether to act.
    Response draw(gui_backend::TextureSink& textures) const;
};

} // namespace velmora::widgets
