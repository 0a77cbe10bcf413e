#pragma once
// The sub-tab "Пользовательские": the installed mods in load order, reordered by dragging, ticked,
// deleted; the MODS folder, the manual-install help and the rescan.
#include "gui/app_state.hpp"

namespace velmora::gui::mods {

void draw_installed_mods(app::AppState& state, app::FrameContext& ctx);

} // namespace velmora::gui::mods
