#pragma once
#include <functional>

#include "main/startup.hpp"

namespace velmora::app {

// Runs frames until the window's close flag is set, then shuts everything down in order.
void run_frame_loop(Launcher& launcher);
void shut_down(std::unique_ptr<Launcher> launcher);

// One frame of the flows, before drawing, so the frame shows what their tasks sent: the update
// starts once (unless `start_update` is false: the first frame comes before it) and is polled, a
// swapped-in launcher runs `restart` and closes the window, and a started game closes it too. True
// when something arrived (the frame must be drawn).
bool drive_flows(AppState& state, const std::function<void()>& restart, bool start_update = true);

// The close path of the launcher's own Close button: launcher.cfg gets the sound settings (only
// the keys whose text changed), then the window closes.
void save_sound_settings(settings::Documents& documents, bool muted, float volume);

} // namespace velmora::app
