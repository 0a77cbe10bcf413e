#pragma once
// The TrueType fonts built into the launcher: written into the resource copy for the game client
// and, for Pelagiad, also the launcher's own interface font.
#include <span>

namespace velmora::appcore {

// Written as "pelagiad.ttf"; a book serif with full Latin and Cyrillic coverage.
std::span<const unsigned char> pelagiad_font();
// Written as "ayembedt.ttf"; the decorative face of the interface's script font.
std::span<const unsigned char> daedric_font();

} // namespace velmora::appcore
