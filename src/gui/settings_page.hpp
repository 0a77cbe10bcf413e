#pragma once
#include "main/app_state.hpp"

namespace velmora::gui {

// The settings page, drawn instead of the main page while settings_open is set. It leaves by
// setting settings_close_requested.
void draw_settings_page(app::AppState& state, app::FrameContext& ctx);

} // namespace velmora::gui
