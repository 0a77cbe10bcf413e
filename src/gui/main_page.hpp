#pragma once
// The main page: the skinned window with the update progress, Play, the error panel, the sound
// button, Settings, Close and the community links. While the settings are open it hands the
// window to the settings page.
#include <cstddef>
#include <string_view>
#include <vector>

#include <imgui.h>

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

// The error panel: the title centred on (400, 244) at 40 pt, smaller (down to 24 pt) when it is
// wider than the panel and wrapped when even that does not fit; the message at 16 pt wrapped below
// it; a row of buttons below that, at y 380 unless the message reaches further.
inline constexpr float ERROR_TITLE_SIZE = 40.0f;
inline constexpr float ERROR_TITLE_MIN_SIZE = 24.0f;
inline constexpr float ERROR_MESSAGE_SIZE = 16.0f;
inline constexpr float ERROR_LINE_GAP = 6.0f;
inline const ImVec2 ERROR_TITLE_CENTRE{400, 244};
inline constexpr float ERROR_BUTTONS_CENTRE_Y = 380.0f;

struct ErrorPanelLayout {
    float title_points = ERROR_TITLE_SIZE;
    std::vector<std::string_view> title_lines;
    float title_top = 0.0f;
    std::vector<std::string_view> message_lines;
    float message_top = 0.0f;
    float buttons_centre_y = 0.0f;
    ImVec2 backdrop_min, backdrop_max; // the dark plate under the texts
};
// Needs the fonts of the current ImGui context; the views stay borrowed from the two texts.
ErrorPanelLayout error_panel_layout(std::string_view title, std::string_view message);

// First frame only: lays out every glyph the launcher's texts use at their sizes, so the first
// frame that shows one does not pay for it. Returns the number of texts laid out (0 once done).
std::size_t warm_up_glyphs(MainPageState& page);

} // namespace velmora::gui
