#pragma once
// The update flow of the frame loop: the status request once per run, the self-update or the
// game-file check and update decision, the task records, and the error panel feed.
#include <functional>

#include "gui/app_state.hpp"

namespace velmora::app {

// One frame of the flow; does nothing once task_status.done is set. Returns true when something
// arrived (the frame must be drawn).
bool drive_update_flow(AppState& state, TaskRuntime& runtime, const std::string& own_executable_name);

// Copies the status and task errors into the error panel. After a successful self-update runs
// `restart` and queues the window's close.
void feed_error_panel(AppState& state, const std::function<void()>& restart);

} // namespace velmora::app
