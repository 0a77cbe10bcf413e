#pragma once
#include <functional>

#include "main/startup.hpp"

namespace velmora::app {

// Runs frames until the window's close flag is set, then shuts everything down in order.
void run_frame_loop(Launcher& launcher);
void shut_down(std::unique_ptr<Launcher> launcher);

// One frame of the flows, before drawing, so the frame shows what their tasks sent: the update is
// polled (start_after_first_frame starts it), a swapped-in launcher runs `restart` and closes the
// window, and a started game closes it too. An update that failed for want of game files asks
// whether the client can be repaired or installed. True when something arrived (the frame must be
// drawn).
bool drive_flows(AppState& state, TaskRuntime& runtime, const std::function<void()>& restart);

// A launcher started by a self-update confirms its start once its first frame is shown and its
// status request is on its way: it came up. The answer is not waited for, since how long the
// server takes says nothing about the new launcher; only one that never got this far is rolled back.
bool start_confirmable(const AppState& state, bool first_frame_shown);

// The close path of the launcher's own Close button: launcher.cfg gets the sound settings (only
// the keys whose text changed) on a task, then the window closes.
void save_sound_settings(AppState& state);

} // namespace velmora::app
