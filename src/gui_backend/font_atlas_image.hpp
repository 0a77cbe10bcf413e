#pragma once
// A built font atlas as bytes and back: the glyph tables of every font and the one-byte alpha
// bitmap, so the atlas of the usual scale can be rasterised once at build time and embedded.
// The bytes are only meant for the same build (same ImGui, same compiler): they are the build's own
// output, read back by the executable made with it.
#include <span>
#include <vector>

#include <imgui.h>

namespace velmora::gui_backend {

// The built atlas (fonts, glyphs, alpha pixels) rasterised for `pixels_per_point`. Empty when the
// atlas is not built or holds no alpha pixels.
std::vector<unsigned char> save_font_atlas(ImFontAtlas& atlas, float pixels_per_point);

// Fills the empty `atlas` from `image` when it was made for `pixels_per_point`: afterwards it is
// built, as ImFontAtlas::Build would leave it, with its fonts in the saved order. False, the atlas
// left empty, when the image is for another scale or does not hold together.
bool load_font_atlas(ImFontAtlas& atlas, std::span<const unsigned char> image, float pixels_per_point);

} // namespace velmora::gui_backend
