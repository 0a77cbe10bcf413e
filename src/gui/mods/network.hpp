#pragma once
// The mods tab's sub-tab "В сети": the web catalogue of online mods and their installs.
#include "main/app_state.hpp"

namespace velmora::gui::mods {

// Draws the online mods into the settings page's scroll area.
void draw_online_mods(app::AppState& state, app::FrameContext& ctx);

} // namespace velmora::gui::mods
