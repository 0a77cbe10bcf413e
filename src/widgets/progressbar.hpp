#pragma once
// The update progress strip: the left part of its picture, as wide as the percentage.
#include "widgets/widget_support.hpp"

namespace velmora::widgets {

inline const ImVec2 PROGRESS_POS{7, 337};

struct ProgressBar {
    TextureSlot& slot;
    float percent = 0; // 0..100

    void draw(gui_backend::TextureSink& textures) const;
};

} // namespace velmora::widgets
