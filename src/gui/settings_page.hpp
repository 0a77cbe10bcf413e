#pragma once
// The settings page: tabs of game settings edited in memory, the mods pages, the machine's
// description, and the one save that writes it all. Leaving with unsaved edits asks first.
#include "gui/app_state.hpp"
#include "settings/settings_model.hpp"

namespace velmora::gui {

// The settings page, drawn instead of the main page while settings_open is set. It leaves by
// setting settings_close_requested.
void draw_settings_page(app::AppState& state, app::FrameContext& ctx);

// Loads the chat key fields from the client settings and copies openmw.cfg's mods into the working
// list. Start-up may call it; the first frame of the page does otherwise. Runs once.
void init_settings_page(app::AppState& state);

// The stores the catalogue rows live in, bound to this state (valid while `state` is).
settings::SettingsStores settings_stores(app::AppState& state);

// Edits that the ❌ button must ask about before leaving.
bool has_unsaved_changes(const app::AppState& state);

// ❌: to the unsaved-changes question when edits are pending, otherwise leave.
void request_close(app::AppState& state);
// "Отменить" on the question: leave without saving; the edits stay in memory.
void discard_and_close(app::AppState& state);

// "Применить" and "Сохранить": the save flow runs the save couplings and writes the client, launcher
// and user settings, the fonts and openmw.cfg on a task. Once everything is written the page leaves
// on the first tab; otherwise it stays open with the edits and shows why in red.
void apply_settings(app::AppState& state);

} // namespace velmora::gui
