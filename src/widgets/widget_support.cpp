/*
 * Shared widget helpers. ensure_texture turns prefetched or freshly decoded artwork into a texture
 * once per slot. sense_area registers an ImGui hit box and returns its hover, hold and click. The
 * text helpers measure, wrap and centre text in the font that theme picks for a size, falling back
 * to ImGui's current font.
 */
#include "widgets/widget_support.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>

#include <imgui_internal.h>

#include "gui_backend/theme.hpp"
#include "gui_backend/window.hpp"
#include "widgets/artwork.hpp"

namespace velmora::widgets {

bool ensure_texture(TextureSlot& slot, std::string_view texture_name, gui_backend::TextureSink& textures) {
    if (slot.texture) return true;
    // A prefetched picture is preferred; otherwise the PNG is decoded now, on the drawing thread.
    std::optional<PreparedArtwork> image = take_prefetched_artwork(texture_name);
    if (!image) image = prepare_artwork(texture_name);
    // On failure the slot stays empty, so the next frame tries again.
    if (!image) return false;
    slot.width = static_cast<float>(image->width);
    slot.height = static_cast<float>(image->height);
    slot.texture = textures.create_premultiplied_texture(image->width, image->height,
                                                         std::move(image->premultiplied_rgba));
    return true;
}

Response sense_area(std::string_view id, ImVec2 min, ImVec2 size, int button_flags) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Response r;
    // The id is hashed within the current window's id stack, so two areas with the same id string
    // in one window share an id.
    r.id = window->GetID(id.data(), id.data() + id.size());
    const ImRect bb(min, ImVec2(min.x + size.x, min.y + size.y));
    // A clipped item gets no behaviour: the Response carries its id but no hover or click.
    if (!ImGui::ItemAdd(bb, r.id)) return r;
    r.clicked = ImGui::ButtonBehavior(bb, r.id, &r.hovered, &r.held, button_flags);
    return r;
}

void paint_sprite(const TextureSlot& slot, ImVec2 min, bool hovered, ImU32 tint) {
    if (!slot.texture) return;
    const ImVec2 size = sprite_size(slot);
    // The upper half of the sprite is its normal look and the lower half its hovered look.
    const float v0 = hovered ? 0.5f : 0.0f;
    ImGui::GetWindowDrawList()->AddImage(gui_backend::to_imgui(*slot.texture), min,
                                         ImVec2(min.x + size.x, min.y + size.y), ImVec2(0, v0),
                                         ImVec2(1, v0 + 0.5f), tint);
}

void draw_centred_text(std::string_view text, ImVec2 centre, float points, ImU32 colour) {
    gui_backend::theme::SizedFont sized = gui_backend::theme::font_for_size(points);
    ImFont* font = sized.font ? sized.font : ImGui::GetFont();
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const ImVec2 block = font->CalcTextSizeA(points, FLT_MAX, 0.0f, begin, end);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The height of the whole block centres it vertically; each line then moves down by the point
    // size.
    float y = centre.y - block.y / 2.0f;
    const float line_height = points;
    // The condition line <= end also draws the empty line after a trailing newline; line then
    // passes end and the loop stops.
    for (const char* line = begin; line <= end;) {
        const char* stop =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        if (!stop) stop = end;
        const float width = font->CalcTextSizeA(points, FLT_MAX, 0.0f, line, stop).x;
        // Whole pixels keep the glyphs sharp under the nearest-filtered atlas.
        list->AddText(font, points, ImVec2(std::round(centre.x - width / 2.0f), std::round(y)), colour, line,
                      stop);
        y += line_height;
        line = stop + 1;
    }
}

ImFont* font_at(float points) {
    gui_backend::theme::SizedFont sized = gui_backend::theme::font_for_size(points);
    return sized.font ? sized.font : ImGui::GetFont();
}

// The returned views point into text, which must outlive them.
std::vector<std::string_view> wrap_text(std::string_view text, float points, float max_width) {
    ImFont* font = font_at(points);
    std::vector<std::string_view> lines;
    const char* const end = text.data() + text.size();
    for (const char* line = text.data(); line <= end;) {
        const char* stop =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        if (!stop) stop = end;
        // ImGui's own wrapping: at blanks, and inside a word only when the word alone is too wide.
        const char* s = line;
        do {
            if (s == stop) { // an empty line
                lines.emplace_back();
                break;
            }
            // The ratio points / FontSize scales the font's base metrics to the requested size.
            const char* cut = font->CalcWordWrapPositionA(points / font->FontSize, s, stop, max_width);
            if (cut <= s) cut = s + 1; // never stall on a width narrower than one glyph
            while (cut < stop && (*cut & 0xC0) == 0x80) ++cut; // whole UTF-8 sequences only
            const char* trimmed = cut;
            while (trimmed > s && trimmed[-1] == ' ') --trimmed;
            lines.emplace_back(s, static_cast<std::size_t>(trimmed - s));
            s = cut;
            while (s < stop && *s == ' ') ++s; // the blanks a line broke at start no line
        } while (s < stop);
        line = stop + 1;
    }
    return lines;
}

void draw_centred_lines(const std::vector<std::string_view>& lines, float centre_x, float top, float points,
                        ImU32 colour) {
    ImFont* font = font_at(points);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // top is the top of the first line; each later line drops by the point size.
    float y = top;
    for (std::string_view line : lines) {
        const float width =
            font->CalcTextSizeA(points, FLT_MAX, 0.0f, line.data(), line.data() + line.size()).x;
        list->AddText(font, points, ImVec2(std::round(centre_x - width / 2.0f), std::round(y)), colour,
                      line.data(), line.data() + line.size());
        y += points;
    }
}

} // namespace velmora::widgets
