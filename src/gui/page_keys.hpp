#pragma once
// The keys the pages answer themselves, beside ImGui's own focus keys: Enter or Space for the
// main page's Play, Escape to leave the settings page or put an error aside.
#include <imgui.h>

#include "gui_backend/input.hpp"

namespace velmora::gui {

// Pressed in this frame; a held key's repeats do not count.
inline bool key_pressed(gui_backend::Key key) {
    return ImGui::IsKeyPressed(static_cast<int>(key), false);
}

inline bool play_key_pressed() {
    return key_pressed(gui_backend::Key::Enter) || key_pressed(gui_backend::Key::Space);
}

inline bool escape_pressed() {
    return key_pressed(gui_backend::Key::Escape);
}

} // namespace velmora::gui
