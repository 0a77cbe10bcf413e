#pragma once
// The sub-tab "В сети": the web catalogue of online mods, their pictures, and one install at a time.
#include "gui/app_state.hpp"

namespace velmora::gui::mods {

void draw_online_mods(app::AppState& state, app::FrameContext& ctx);

} // namespace velmora::gui::mods
