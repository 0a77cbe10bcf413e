#pragma once
// The sub-tab "Графические паки": the web catalogue of graphical packs and one install at a time.
#include "gui/app_state.hpp"

namespace velmora::gui::mods {

void draw_graphical_packs(app::AppState& state, app::FrameContext& ctx);

} // namespace velmora::gui::mods
