#pragma once
// The sub-tab "Графические паки": the web catalogue of graphical packs and one install at a time.
#include "gui/frame_context.hpp"
#include "gui/mods/mods_state.hpp"

namespace velmora::gui::mods {

void draw_graphical_packs(ModsPagesState& s, app::FrameContext& ctx);

} // namespace velmora::gui::mods
