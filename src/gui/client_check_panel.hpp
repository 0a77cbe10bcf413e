#pragma once
// The client check as the pages show it: the panel of the settings page (check, progress, result,
// repair) and the main page's offer to repair or install the client after a failed installation
// check. Both draw the client repair flow's view and call its intents.
#include "gui/app_state.hpp"

namespace velmora::gui {

// "Проверить файлы игры" and what follows it, drawn at the cursor of the settings page's body.
void draw_client_check_panel(app::AppState& state, app::FrameContext& ctx);

// True when the main page's error panel should hold the offer: the installation check failed at
// start (or there is no client folder) and no other failure is shown.
bool client_offer_wanted(const app::AppState& state);

// The offer's row ("Восстановить" or "Установить игру" with its size, then the progress and
// "Отмена" while it runs) with its top centre at (centre_x, top) in window pixels. Draws nothing
// until the frame loop's question found an offer.
void draw_client_offer(app::AppState& state, app::FrameContext& ctx, float centre_x, float top);

} // namespace velmora::gui
