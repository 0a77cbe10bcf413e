#pragma once
// The mods tab's sub-tab "Графические паки": the web catalogue of graphical packs and their installs.
#include "main/app_state.hpp"

namespace velmora::gui::mods {

// Draws the graphical packs into the settings page's scroll area.
void draw_graphical_packs(app::AppState& state, app::FrameContext& ctx);

} // namespace velmora::gui::mods
