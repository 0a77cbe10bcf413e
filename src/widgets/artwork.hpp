#pragma once
// The main page's pictures, built into the program.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gui_backend/window.hpp"

namespace velmora::widgets {

// PNG bytes of the artwork with this texture name ("background", "progress", "load_back", "play",
// "close", "settings", "faq", "changelog", "discord", "telegram", "sound_button"); empty for any
// other name.
std::span<const unsigned char> artwork_png(std::string_view texture_name);

// A decoded picture with its pixels premultiplied the painter's way, ready to become a texture.
struct PreparedArtwork {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> premultiplied_rgba;
};
// Decodes and premultiplies the artwork `texture_name`; nothing for an unknown name.
std::optional<PreparedArtwork> prepare_artwork(std::string_view texture_name);

// Starts preparing the pictures the main page shows from its first frame on a thread of its own,
// so that start-up can go on (the window, the OpenGL context) meanwhile. Call before the first
// frame.
void prefetch_artwork();
// The prepared picture of `texture_name` from a prefetch, waiting for the prefetch that prepares it;
// each picture is handed out once. Nothing when no prefetch asked for it or it was taken already.
std::optional<PreparedArtwork> take_prefetched_artwork(std::string_view texture_name);
// Frees the prefetched pictures nobody took (those of pages not shown yet, such as the progress bar):
// they would otherwise stay decoded for the whole run. A later ensure_texture decodes them then.
void drop_untaken_artwork();

} // namespace velmora::widgets
