#pragma once
// Page-private state of the main page.
#include "widgets/texture_slot.hpp"

namespace velmora::gui {

struct MainPageState {
    widgets::TextureSlot background, progress, load_back, play, close, settings, faq, changelog, chat_link,
        channel_link, sound;
    bool dragging = false;
    bool glyphs_warmed = false;
};

} // namespace velmora::gui
