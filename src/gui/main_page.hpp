#pragma once
// The main page: the skinned window with the update progress, Play, the error panel, the sound
// button, Settings, Close and the community links. While the settings are open it hands the
// window to the settings page.
#include <cstddef>

#include <imgui.h>

#include "gui/app_state.hpp"

namespace velmora::gui {

void draw_main_page(app::AppState& state, app::FrameContext& ctx);

// The error message's widest line. Centred on x = 400 it stays 23 pixels right of the changelog
// banner (x 18 to 157) and as far inside on the right.
inline constexpr float ERROR_MESSAGE_MAX_WIDTH = 440.0f;
// "Повторить" under a failed game start, where Play stood.
inline const ImVec2 LAUNCH_RETRY_CENTRE{400.0f, 400.0f};
inline const ImVec2 LAUNCH_RETRY_SIZE{150.0f, 34.0f};

// First frame only: lays out every glyph the launcher's texts use at their sizes, so the first
// frame that shows one does not pay for it. Returns the number of texts laid out (0 once done).
std::size_t warm_up_glyphs(MainPageState& page);

} // namespace velmora::gui
