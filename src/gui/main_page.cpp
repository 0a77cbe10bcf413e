#include "gui/main_page.hpp"
#include <imgui.h>
namespace velmora::gui {
void draw_main_page(app::AppState& s, app::FrameContext&) {
    ImGui::Text("percent %.0f done %d", s.task_status.percent, s.task_status.done);
    if (s.error_shown) ImGui::Text("%s / %s", s.error_panel_title.c_str(), s.error_panel_message.c_str());
    if (ImGui::Button("Close")) s.window_commands.push_back(app::WindowCommand::Close);
}
}
