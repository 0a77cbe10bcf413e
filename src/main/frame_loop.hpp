#pragma once
#include "main/startup.hpp"

namespace velmora::app {

// Runs frames until the window's close flag is set, then shuts everything down in order.
void run_frame_loop(Launcher& launcher);
void shut_down(std::unique_ptr<Launcher> launcher);

// The close path of the launcher's own Close button: launcher.cfg gets the sound settings (only
// the keys whose text changed), then the window closes.
void save_sound_settings(settings::Documents& documents, bool muted, float volume);

} // namespace velmora::app
