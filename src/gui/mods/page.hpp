#pragma once
// The mods tab's sub-tab "Пользовательские": the installed mods in MODS and their load order.
#include "main/app_state.hpp"

namespace velmora::gui::mods {

// Draws the installed mods into the settings page's scroll area; edits go to the working list
// in SettingsPageState (mods, mods_changed, mods_folder_changed).
void draw_installed_mods(app::AppState& state, app::FrameContext& ctx);

} // namespace velmora::gui::mods
