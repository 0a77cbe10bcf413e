#pragma once
// What the skinned widgets share: the artwork texture of a slot, hit areas at fixed window
// positions, sprite painting and centred text.
#include <string_view>
#include <vector>

#include <imgui.h>

#include "gui_backend/textures.hpp"
#include "widgets/texture_slot.hpp"

namespace velmora::widgets {

inline constexpr ImU32 NORMAL_TINT = IM_COL32(255, 255, 255, 255);
inline constexpr ImU32 GREYED_TINT = IM_COL32(100, 100, 100, 255);

// What a widget's area did this frame.
struct Response {
    bool clicked = false;
    bool hovered = false;
    bool held = false; // pressed on this area and the button is still down
    ImGuiID id = 0;
};

// Creates the slot's texture from the named artwork when the slot is still empty. Returns false
// only when the artwork is missing or broken (a build fault): the widget then draws nothing.
bool ensure_texture(TextureSlot& slot, std::string_view texture_name, gui_backend::TextureSink& textures);

// The drawn size of a two-state sprite: full width, half the height.
inline ImVec2 sprite_size(const TextureSlot& slot) {
    return {slot.width, slot.height / 2.0f};
}
inline ImVec2 full_size(const TextureSlot& slot) {
    return {slot.width, slot.height};
}

// A clickable area at a fixed window position. It takes no room in the window's layout: the page
// places everything itself, and a layout that grew past the window would make it scroll.
Response sense_area(std::string_view id, ImVec2 min, ImVec2 size, int button_flags = 0);

// Paints the upper (normal) or lower (hovered) half of a sprite texture.
void paint_sprite(const TextureSlot& slot, ImVec2 min, bool hovered, ImU32 tint);

// The theme's font baked nearest to `points`; ImGui's current font when there is none.
ImFont* font_at(float points);

// Text centred (line by line) on `centre` at `points` size.
void draw_centred_text(std::string_view text, ImVec2 centre, float points, ImU32 colour);

// The lines `text` takes at `points` size when no line may be wider than `max_width`: its own line
// breaks, then breaks between words, and inside a word (a long path) that is wider on its own.
std::vector<std::string_view> wrap_text(std::string_view text, float points, float max_width);
// Lines centred on `centre_x`, the first one's top at `top`, one line height apart.
void draw_centred_lines(const std::vector<std::string_view>& lines, float centre_x, float top, float points,
                        ImU32 colour);

} // namespace velmora::widgets
