#pragma once
// The sub-tab "Пользовательские": the installed mods in load order, reordered by dragging, ticked,
// deleted; the MODS folder, the manual-install help and the rescan.
#include "gui/frame_context.hpp"
#include "gui/mods/mods_state.hpp"

namespace velmora::gui::mods {

void draw_installed_mods(ModsPagesState& s, app::FrameContext& ctx);

} // namespace velmora::gui::mods
