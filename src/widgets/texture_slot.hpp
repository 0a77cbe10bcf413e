#pragma once
#include <optional>

#include "gui_backend/painter.hpp"

namespace velmora::widgets {

// One widget's texture: created from its embedded PNG at the first draw and kept for the run.
struct TextureSlot {
    std::optional<gui_backend::TextureId> texture;
    float width = 0;
    float height = 0;
};

} // namespace velmora::widgets
