#pragma once
#include "main/app_state.hpp"
namespace velmora::gui {
void draw_main_page(app::AppState& state, app::FrameContext& ctx);
}
