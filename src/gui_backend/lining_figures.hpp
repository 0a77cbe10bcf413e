#pragma once
// The interface face (EB Garamond) draws old-style figures by default: "11" reads like "п", "1.1.6"
// like "I.I.6", "300" like "зоо". Its lining figures are reached only through the OpenType 'lnum'
// feature, which ImGui's font builder does not apply. So the atlas gets the lining glyphs as glyphs of
// their own for '0'-'9' (custom rectangles that ImGui's build packs and then prefers over the face's
// default digits), drawn by a builder that runs ImGui's stb_truetype build and then rasterises them.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <imgui.h>

struct ImFontBuilderIO;

namespace velmora::gui_backend::lining_figures {

// What the face's 'lnum' feature makes of each of `glyphs` (glyph ids, in the same order): its
// single substitutions applied in lookup order; a glyph the feature leaves alone keeps its id.
// Nothing when the face has no 'lnum' feature or its tables do not hold together.
std::optional<std::vector<std::uint16_t>> lining_glyphs(std::span<const unsigned char> face,
                                                        std::span<const std::uint16_t> glyphs);

// Reserves atlas room for the lining '0'-'9' of `font`, whose first source is `face` at
// `size_pixels` (the font's ImFontConfig with 1x oversampling, as the theme adds it). Digits the
// face draws as lining figures already are left to ImGui. Returns how many were reserved.
int reserve_digits(ImFontAtlas& atlas, ImFont* font, std::span<const unsigned char> face, float size_pixels);

// ImGui's stb_truetype builder followed by the rasterisation of the reserved digits; set it as the
// atlas' FontBuilderIO so that every build (the painter's, a rebuild for a new scale) draws them.
const ImFontBuilderIO* builder();

} // namespace velmora::gui_backend::lining_figures
