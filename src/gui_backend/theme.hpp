#pragma once
// The launcher's look for ImGui: fonts (the Pelagiad face first, a symbol face merged behind it),
// text sizes, and the visuals every page relies on. ImGui has one border colour for all frames and
// no "expansion" (frames drawn larger than their layout box); pages call `frame_last_item` after
// a framed widget to draw its border in the colour of its state, grown by the expansion.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <imgui.h>

namespace velmora::gui_backend::theme {

// Colours of the theme, opaque sRGB.
inline constexpr ImU32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return IM_COL32(r, g, b, 255);
}
inline constexpr ImU32 TEXT_COLOUR = rgb(202, 165, 96);
inline constexpr ImU32 STROKE_COLOUR = rgb(202, 165, 96);
inline constexpr ImU32 HOVER_STROKE_COLOUR = rgb(223, 201, 159);
inline constexpr ImU32 NONINTERACTIVE_STROKE_COLOUR = rgb(179, 168, 135);
// The keyboard focus ring: lighter than any stroke, so the focused control stands out among the
// framed ones.
inline constexpr ImU32 FOCUS_COLOUR = rgb(255, 244, 214);
inline constexpr ImU32 FILL_COLOUR = rgb(0, 0, 0);
inline constexpr ImU32 LINK_COLOUR = rgb(0, 0, 0);
inline constexpr ImU32 EXTREME_BACKGROUND_COLOUR = rgb(0, 0, 0);

// Text styles; all use the proportional family.
enum class TextStyle { Heading, Body, Monospace, Button, Small };
inline constexpr float BODY_SIZE = 14.3f;
inline constexpr float SMALL_SIZE = 10.0f;
float text_style_size(TextStyle style);

// Sizes the pages draw text at. ImGui 1.86 bakes each size into the atlas before the first frame,
// so every size in use is listed here; other sizes are drawn from the nearest baked one, scaled.
inline constexpr float BAKED_SIZES[] = {10.0f, 11.0f, 14.3f, 15.0f, 16.0f, 22.0f, 40.0f, 50.0f};

// The interface faces, both built into the executable so that no font file of the machine is
// needed: the Pelagiad face (also written into the game's resources) and the symbol face for
// "❌" "⏶" "⏷" (the two symbol blocks cut from Symbola at build time).
std::span<const unsigned char> main_font_bytes();
std::span<const unsigned char> symbol_font_bytes();

// Glyph ranges baked at every size: Basic Latin, Latin-1 Supplement, Cyrillic, General
// Punctuation and "№" (text from outside, such as catalogue titles, may be drawn at any size);
// and the symbol blocks merged behind them (0x2300-0x23FF, 0x2700-0x27BF). ImGui 1.86 cannot
// draw code points above U+FFFF.
const ImWchar* main_glyph_ranges();
const ImWchar* symbol_glyph_ranges();

// Adds the fonts at every baked size to `atlas` (rasterised at size x pixels per point, so text
// stays sharp under nearest filtering).
void add_fonts(ImFontAtlas& atlas, float pixels_per_point);
// Makes 14.3 the default font and scales the atlas' pixels back to points.
void use_fonts(ImGuiIO& io, float pixels_per_point);
// Both, on the context's own atlas; the painter builds and uploads it.
void load_fonts(ImGuiIO& io, float pixels_per_point);
// A built atlas with the launcher's fonts. Building takes tens of milliseconds and needs no ImGui
// context, so start-up may run it on another thread while it loads its files, then hand it to
// ImGui::CreateContext(atlas) and call use_fonts. `baked` is the same atlas rasterised at build
// time (save_font_atlas): when it was made for this scale it is taken as it is, without
// rasterising anything; for any other scale the fonts are rasterised here.
std::unique_ptr<ImFontAtlas> build_font_atlas(float pixels_per_point,
                                              std::span<const unsigned char> baked = {});
// The baked font closest to `points`, and the scale that brings it to `points` exactly.
struct SizedFont {
    ImFont* font = nullptr;
    float scale = 1.0f;
};
SizedFont font_for_size(float points);
ImFont* font_for(TextStyle style);
// Draws with ImGui's current font switched to `points` until the matching pop.
void push_font_size(float points);
void pop_font_size();

// Starts from ImGui's dark look and applies the launcher's visuals.
void apply_visuals(ImGuiStyle& style);

// Per-state widget look.
enum class WidgetState { NonInteractive, Inactive, Hovered, Active, Open };
struct WidgetVisuals {
    float rounding = 0;
    ImU32 bg_stroke = 0;
    float bg_stroke_width = 0;
    ImU32 fg_stroke = 0;
    float fg_stroke_width = 0;
    ImU32 fill = 0;
    ImU32 weak_fill = 0;
    float expansion = 0;
};
const WidgetVisuals& widget_visuals(WidgetState state);
// The state of the last ImGui item: disabled -> NonInteractive, held -> Active, hovered ->
// Hovered (or Open when `open`), otherwise Inactive (or Open when `open`).
WidgetState last_item_state(bool open = false);
// Black band and border of a widget frame: the rectangle grown by the expansion, the border in the
// state's background stroke.
void draw_widget_frame(ImDrawList* draw_list, ImVec2 min, ImVec2 max, WidgetState state);
void frame_last_item(bool open = false);
// The same for the framed part of the last item only (ImGui counts the label into the item):
// `width` points wide from the item's left edge, one control high. A checkbox's box is
// `ImGui::GetFrameHeight()` wide; a text field's is its item width.
void frame_last_item_box(float width, bool open = false);
// The slider handle: a rectangle 0.4 as wide as high, black with the state's foreground stroke,
// drawn over ImGui's grab of the slider just submitted. `t` is the value's position (0..1) and
// `int_steps` the number of integer values (0 for float sliders), as ImGui sizes its grab.
void outline_last_slider_grab(float frame_width, float t, int int_steps = 0);

} // namespace velmora::gui_backend::theme
