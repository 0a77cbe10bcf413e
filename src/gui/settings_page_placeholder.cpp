// Stand-in for the settings page until the real one is merged: a title and a way back.
#include <imgui.h>

#include "gui/settings_page.hpp"
#include "gui_backend/theme.hpp"

namespace velmora::gui {

void draw_settings_page(app::AppState& state, app::FrameContext&) {
    velmora::gui_backend::theme::push_font_size(22.0f);
    ImGui::TextUnformatted("Настройки");
    velmora::gui_backend::theme::pop_font_size();
    if (ImGui::Button("Назад")) state.settings_close_requested = true;
}

} // namespace velmora::gui
