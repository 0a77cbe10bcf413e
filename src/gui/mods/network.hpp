#pragma once
// The sub-tab "В сети": the web catalogue of online mods, their pictures, and one install at a time.
#include "gui/frame_context.hpp"
#include "gui/mods/mods_state.hpp"

namespace velmora::gui::mods {

void draw_online_mods(ModsPagesState& s, app::FrameContext& ctx);

} // namespace velmora::gui::mods
