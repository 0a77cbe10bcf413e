#pragma once
#include "gui/app_state.hpp"

namespace velmora::gui {

// Play: reads the launcher's asset switches, prepares the caustics folder and starts the client
// with the last status record's lists and port. Success queues the window's close; a failure
// fills the error panel ("Не удалось запустить игру!" and the reason).
void launch_game(app::AppState& state);

} // namespace velmora::gui
