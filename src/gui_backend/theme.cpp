#include "gui_backend/theme.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <imgui_internal.h>

#include "appcore/embedded_fonts.hpp"
#include "embedded/velmora_symbols_ttf.hpp"
#include "gui_backend/font_atlas_image.hpp"
#include "gui_backend/lining_figures.hpp"

namespace velmora::gui_backend::theme {

namespace {

// The ImFont per baked size, in the order of BAKED_SIZES.
ImFont* g_fonts[std::size(BAKED_SIZES)] = {};

ImVec4 colour(ImU32 c) {
    return ImGui::ColorConvertU32ToFloat4(c);
}

const WidgetVisuals VISUALS[] = {
    // NonInteractive
    {0.0f, NONINTERACTIVE_STROKE_COLOUR, 1.0f, NONINTERACTIVE_STROKE_COLOUR, 1.0f, FILL_COLOUR, FILL_COLOUR,
     2.0f},
    // Inactive
    {0.0f, STROKE_COLOUR, 2.0f, STROKE_COLOUR, 2.0f, FILL_COLOUR, FILL_COLOUR, 2.0f},
    // Hovered
    {0.0f, HOVER_STROKE_COLOUR, 2.0f, STROKE_COLOUR, 2.0f, FILL_COLOUR, FILL_COLOUR, 2.0f},
    // Active
    {0.0f, STROKE_COLOUR, 2.0f, STROKE_COLOUR, 2.0f, FILL_COLOUR, FILL_COLOUR, 2.0f},
    // Open
    {0.0f, HOVER_STROKE_COLOUR, 2.0f, STROKE_COLOUR, 2.0f, FILL_COLOUR, FILL_COLOUR, 2.0f},
};

} // namespace

float text_style_size(TextStyle style) {
    return style == TextStyle::Small ? SMALL_SIZE : BODY_SIZE;
}

std::span<const unsigned char> main_font_bytes() {
    return appcore::pelagiad_font();
}

std::span<const unsigned char> symbol_font_bytes() {
    return {velmora_symbols_ttf, velmora_symbols_ttf_size};
}

const ImWchar* main_glyph_ranges() {
    static const ImWchar ranges[] = {
        0x0020, 0x00FF, // Basic Latin, Latin-1 Supplement
        0x0400, 0x04FF, // Cyrillic
        0x2000, 0x206F, // General Punctuation
        0x2116, 0x2116, // numero sign
        0,
    };
    return ranges;
}

const ImWchar* symbol_glyph_ranges() {
    static const ImWchar ranges[] = {0x2300, 0x23FF, 0x2700, 0x27BF, 0};
    return ranges;
}

namespace {

// The symbols the pages draw: "⏶" "⏷" "❌".
const ImWchar* drawn_symbol_ranges() {
    static const ImWchar ranges[] = {0x23F6, 0x23F7, 0x274C, 0x274C, 0};
    return ranges;
}

// The face just added reads the executable's own bytes, which live for the whole run: the atlas
// must never free them (clearing it, or its inputs once uploaded).
void keep_font_bytes(ImFontAtlas& atlas) {
    if (!atlas.ConfigData.empty()) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
}

} // namespace

void add_fonts(ImFontAtlas& atlas, float pixels_per_point) {
    if (pixels_per_point <= 0) pixels_per_point = 1;
    auto main = main_font_bytes();
    auto symbols = symbol_font_bytes();
    atlas.Clear();
    // Numbers are read, not admired: digits are drawn as lining figures (see lining_figures.hpp).
    atlas.FontBuilderIO = lining_figures::builder();
    for (std::size_t i = 0; i < std::size(BAKED_SIZES); ++i) {
        float px = BAKED_SIZES[i] * pixels_per_point;
        ImFontConfig cfg;
        // The painter samples with nearest filtering: glyphs are rasterised 1:1 and placed on
        // whole pixels, as the atlas is meant to be drawn.
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        cfg.PixelSnapH = true;
        // ImGui 1.86 copies a face it does not own once per size (half a megabyte each time); it
        // is given the built-in bytes as its own and then told they are not (keep_font_bytes).
        cfg.FontDataOwnedByAtlas = true;
        ImFont* font = nullptr;
        if (!main.empty()) {
            font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(main.data()),
                                              static_cast<int>(main.size()), px, &cfg, main_glyph_ranges());
            keep_font_bytes(atlas);
            lining_figures::reserve_digits(atlas, font, main, px);
        }
        if (!font) {
            ImFontConfig fallback = cfg;
            fallback.SizePixels = px;
            font = atlas.AddFontDefault(&fallback);
        }
        if (!symbols.empty()) {
            ImFontConfig merge = cfg;
            merge.MergeMode = true;
            // Both symbol blocks at the body size, where text from outside (catalogue descriptions)
            // may use any of them; the other sizes carry only the symbols the pages draw, since
            // every baked glyph costs start-up time and atlas memory.
            atlas.AddFontFromMemoryTTF(
                const_cast<unsigned char*>(symbols.data()), static_cast<int>(symbols.size()), px, &merge,
                BAKED_SIZES[i] == BODY_SIZE ? symbol_glyph_ranges() : drawn_symbol_ranges());
            keep_font_bytes(atlas);
        }
        g_fonts[i] = font;
    }
}

void use_fonts(ImGuiIO& io, float pixels_per_point) {
    io.FontGlobalScale = 1.0f / (pixels_per_point > 0 ? pixels_per_point : 1.0f);
    io.FontDefault = font_for(TextStyle::Body);
}

void load_fonts(ImGuiIO& io, float pixels_per_point) {
    add_fonts(*io.Fonts, pixels_per_point);
    use_fonts(io, pixels_per_point);
}

std::unique_ptr<ImFontAtlas> build_font_atlas(float pixels_per_point, std::span<const unsigned char> baked) {
    auto atlas = std::make_unique<ImFontAtlas>();
    if (!baked.empty() && load_font_atlas(*atlas, baked, pixels_per_point) &&
        atlas->Fonts.Size == static_cast<int>(std::size(BAKED_SIZES))) {
        for (std::size_t i = 0; i < std::size(BAKED_SIZES); ++i)
            g_fonts[i] = atlas->Fonts[static_cast<int>(i)];
        return atlas;
    }
    add_fonts(*atlas, pixels_per_point);
    atlas->Build();
    return atlas;
}

SizedFont font_for_size(float points) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < std::size(BAKED_SIZES); ++i) {
        if (std::fabs(BAKED_SIZES[i] - points) < std::fabs(BAKED_SIZES[best] - points)) best = i;
    }
    return {g_fonts[best], points / BAKED_SIZES[best]};
}

ImFont* font_for(TextStyle style) {
    return font_for_size(text_style_size(style)).font;
}

namespace {
// Fonts pushed by push_font_size with the scale they had before.
std::vector<std::pair<ImFont*, float>>& pushed_fonts() {
    static std::vector<std::pair<ImFont*, float>> stack;
    return stack;
}
} // namespace

void push_font_size(float points) {
    SizedFont f = font_for_size(points);
    ImFont* font = f.font ? f.font : ImGui::GetFont();
    // A size between the baked ones scales the nearest font for as long as it is pushed.
    pushed_fonts().emplace_back(font, font->Scale);
    font->Scale = f.font ? f.scale : font->Scale;
    ImGui::PushFont(font);
}

void pop_font_size() {
    ImGui::PopFont();
    auto& stack = pushed_fonts();
    if (stack.empty()) return;
    stack.back().first->Scale = stack.back().second;
    stack.pop_back();
}

void apply_visuals(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;
    const ImVec4 text = colour(TEXT_COLOUR);
    const ImVec4 black = colour(FILL_COLOUR);
    const ImVec4 stroke = colour(STROKE_COLOUR);
    const ImVec4 hover = colour(HOVER_STROKE_COLOUR);
    const ImVec4 none(0, 0, 0, 0);

    // The text colour override covers every text, disabled ones included.
    c[ImGuiCol_Text] = text;
    c[ImGuiCol_TextDisabled] = text;
    // Windows, panels and pop-ups: black fill, 2-point border in the stroke colour, no shadow.
    c[ImGuiCol_WindowBg] = black;
    c[ImGuiCol_PopupBg] = black;
    c[ImGuiCol_Border] = stroke;
    c[ImGuiCol_BorderShadow] = none;
    c[ImGuiCol_MenuBarBg] = black;
    c[ImGuiCol_TitleBg] = black;
    c[ImGuiCol_TitleBgActive] = black;
    c[ImGuiCol_TitleBgCollapsed] = black;
    // Widget fills are black in every state; states differ by their border (frame_last_item).
    for (ImGuiCol i : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_Button,
                       ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, ImGuiCol_Header, ImGuiCol_HeaderHovered,
                       ImGuiCol_HeaderActive, ImGuiCol_Tab, ImGuiCol_TabHovered, ImGuiCol_TabActive,
                       ImGuiCol_TabUnfocused, ImGuiCol_TabUnfocusedActive}) {
        c[i] = black;
    }
    // The extreme background (text fields, scroll areas) is black too.
    c[ImGuiCol_ScrollbarBg] = colour(EXTREME_BACKGROUND_COLOUR);
    // ImGui has no stroke around scroll and slider handles; a black handle would vanish on the
    // black track, so they take the stroke colours (the slider's exact look: outline_last_slider_grab).
    c[ImGuiCol_ScrollbarGrab] = stroke;
    c[ImGuiCol_ScrollbarGrabHovered] = hover;
    c[ImGuiCol_ScrollbarGrabActive] = stroke;
    c[ImGuiCol_SliderGrab] = stroke;
    c[ImGuiCol_SliderGrabActive] = stroke;
    c[ImGuiCol_CheckMark] = stroke;
    c[ImGuiCol_Separator] = colour(NONINTERACTIVE_STROKE_COLOUR);
    c[ImGuiCol_SeparatorHovered] = colour(NONINTERACTIVE_STROKE_COLOUR);
    c[ImGuiCol_SeparatorActive] = colour(NONINTERACTIVE_STROKE_COLOUR);
    c[ImGuiCol_ResizeGrip] = none;
    c[ImGuiCol_ResizeGripHovered] = none;
    c[ImGuiCol_ResizeGripActive] = none;
    // Selection: black fill (selected text and selected lines), stroke drawn by the pages.
    c[ImGuiCol_TextSelectedBg] = black;
    c[ImGuiCol_NavHighlight] = colour(FOCUS_COLOUR);
    c[ImGuiCol_DragDropTarget] = stroke;

    style.WindowRounding = 0;
    style.ChildRounding = 0;
    style.FrameRounding = 0;
    style.PopupRounding = 0; // menus
    style.ScrollbarRounding = 0;
    style.GrabRounding = 0;
    style.TabRounding = 0;
    style.WindowBorderSize = 2.0f;
    style.ChildBorderSize = 2.0f;
    style.PopupBorderSize = 2.0f;
    style.FrameBorderSize = 0.0f; // frame_last_item draws the per-state border
    // ImGui clips a window's content to its inner rectangle inset by half the padding: with 8
    // points of padding the clip rectangle reaches 4 points beyond the content on every side,
    // which is the clip margin the widgets' expansion needs.
    style.WindowPadding = ImVec2(8.0f, 8.0f);
    // Spacing and control height as the pages are laid out for: controls 18 points high.
    style.ItemSpacing = ImVec2(8.0f, 3.0f);
    style.FramePadding = ImVec2(4.0f, (18.0f - BODY_SIZE) * 0.5f);
    style.IndentSpacing = 18.0f;
    style.ScrollbarSize = 8.0f;
    // Slider handle: a rectangle 0.4 as wide as high.
    style.GrabMinSize = 0.4f * (18.0f - 4.0f);
    // Lines are tessellated, not drawn from baked line textures: those need linear filtering.
    style.AntiAliasedLinesUseTex = false;
}

const WidgetVisuals& widget_visuals(WidgetState state) {
    return VISUALS[static_cast<int>(state)];
}

WidgetState last_item_state(bool open) {
    ImGuiContext& g = *GImGui;
    if (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) return WidgetState::NonInteractive;
    if (ImGui::IsItemActive()) return WidgetState::Active;
    if (ImGui::IsItemHovered()) return open ? WidgetState::Open : WidgetState::Hovered;
    return open ? WidgetState::Open : WidgetState::Inactive;
}

void draw_widget_frame(ImDrawList* draw_list, ImVec2 min, ImVec2 max, WidgetState state) {
    const WidgetVisuals& v = widget_visuals(state);
    const float e = v.expansion;
    const float w = v.bg_stroke_width;
    // ImGui strokes the path half a pixel inside the rectangle it is given; the offsets below put
    // the band on [box - e, box] and centre the border on the grown edge, as whole pixels.
    if (e > 0) {
        draw_list->AddRect(ImVec2(min.x - e * 0.5f - 0.5f, min.y - e * 0.5f - 0.5f),
                           ImVec2(max.x + e * 0.5f + 0.5f, max.y + e * 0.5f + 0.5f), v.fill, v.rounding, 0,
                           e);
    }
    draw_list->AddRect(ImVec2(min.x - e - 0.5f, min.y - e - 0.5f), ImVec2(max.x + e + 0.5f, max.y + e + 0.5f),
                       v.bg_stroke, v.rounding, 0, w);
}

void frame_last_item(bool open) {
    draw_widget_frame(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                      last_item_state(open));
}

void frame_last_item_box(float width, bool open) {
    ImVec2 min = ImGui::GetItemRectMin();
    draw_widget_frame(ImGui::GetWindowDrawList(), min, ImVec2(min.x + width, min.y + ImGui::GetFrameHeight()),
                      last_item_state(open));
}

void outline_last_slider_grab(float frame_width, float t, int int_steps) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max(min.x + frame_width, min.y + ImGui::GetFrameHeight());
    // ImGui 1.86 SliderBehavior: 2 points of padding, grab at least GrabMinSize (or one step of
    // an integer range), centred on the value's position along the usable length.
    const float pad = 2.0f;
    const float slider = (max.x - min.x) - pad * 2.0f;
    float grab = style.GrabMinSize;
    if (int_steps > 0) grab = std::max(slider / static_cast<float>(int_steps), style.GrabMinSize);
    grab = std::min(grab, slider);
    const float lo = min.x + pad + grab * 0.5f;
    const float hi = max.x - pad - grab * 0.5f;
    const float centre = lo + (hi - lo) * std::clamp(t, 0.0f, 1.0f);
    const WidgetVisuals& v = widget_visuals(last_item_state());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 a(centre - grab * 0.5f, min.y + pad), b(centre + grab * 0.5f, max.y - pad);
    dl->AddRectFilled(a, b, v.fill);
    dl->AddRect(a, b, v.fg_stroke, v.rounding, 0, v.fg_stroke_width);
}

} // namespace velmora::gui_backend::theme
