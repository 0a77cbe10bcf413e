#pragma once
#include <span>

namespace velmora::app {

// The font atlas this build rasterised at one pixel per point (theme::build_font_atlas takes it);
// empty when the build could not rasterise it (a cross build).
std::span<const unsigned char> baked_fonts();

} // namespace velmora::app
