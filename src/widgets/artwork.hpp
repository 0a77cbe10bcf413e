#pragma once
// The main page's pictures, built into the program.
#include <optional>
#include <span>
#include <string_view>

#include "gui_backend/window.hpp"

namespace velmora::widgets {

// PNG bytes of the artwork with this texture name ("background", "progress", "load_back", "play",
// "close", "settings", "faq", "changelog", "discord", "telegram", "sound_button"); empty for any
// other name.
std::span<const unsigned char> artwork_png(std::string_view texture_name);

// Starts decoding every picture on a thread of its own, so that start-up can go on (the window,
// the OpenGL context) meanwhile. Call once, before the first frame.
void prefetch_artwork();
// The decoded picture of `texture_name` from the prefetch, waiting for it to finish; each picture
// is handed out once. Nothing when no prefetch ran or the picture was taken already.
std::optional<gui_backend::RgbaImage> take_prefetched_artwork(std::string_view texture_name);

} // namespace velmora::widgets
