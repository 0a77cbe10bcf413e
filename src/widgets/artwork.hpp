#pragma once
// The main page's pictures, built into the program.
#include <span>
#include <string_view>

namespace velmora::widgets {

// PNG bytes of the artwork with this texture name ("background", "progress", "load_back", "play",
// "close", "settings", "faq", "changelog", "discord", "telegram", "sound_button"); empty for any
// other name.
std::span<const unsigned char> artwork_png(std::string_view texture_name);

} // namespace velmora::widgets
