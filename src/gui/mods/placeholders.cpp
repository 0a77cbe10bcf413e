// Stand-ins for the mods sub-tabs until their pages land: the settings page can host them now.
#include <imgui.h>

#include "gui/mods/graphical_packs.hpp"
#include "gui/mods/network.hpp"
#include "gui/mods/page.hpp"

namespace velmora::gui::mods {

namespace {
void coming_soon() {
    ImGui::TextUnformatted("Скоро");
}
} // namespace

void draw_installed_mods(app::AppState&, app::FrameContext&) {
    coming_soon();
}

void draw_online_mods(app::AppState&, app::FrameContext&) {
    coming_soon();
}

void draw_graphical_packs(app::AppState&, app::FrameContext&) {
    coming_soon();
}

} // namespace velmora::gui::mods
