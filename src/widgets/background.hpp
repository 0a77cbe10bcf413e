#pragma once
// The page's background picture. The window has no system title bar: pressing on the picture and
// holding the button drags the window.
#include "widgets/widget_support.hpp"

namespace velmora::widgets {

struct BackgroundImage {
    TextureSlot& slot;
    bool greyed = false;

    // Drawn first, at the window origin; the buttons drawn after it keep their hovers and clicks.
    Response draw(gui_backend::TextureSink& textures) const;
};

// True while the press that began on the background still holds it. Asked after the page's
// other widgets: a button submitted later may have taken the press over in this frame.
bool background_dragged(const Response& background);

} // namespace velmora::widgets
