/*
 * Measures and draws word buttons. draw_button_row sizes each label with TextButton::width,
 * centres the row, then draws the buttons left to right and reports a click.
 */
#include "widgets/text_button.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "gui_backend/theme.hpp"
#include "widgets/widget_support.hpp"

namespace velmora::widgets {

namespace {

constexpr float PADDING_X = 16.0f;
constexpr float ROUNDING = 6.0f;
constexpr ImU32 PLATE = IM_COL32(34, 28, 22, 235);
constexpr ImU32 PLATE_HOVERED = IM_COL32(72, 58, 38, 245);
constexpr ImU32 EDGE = IM_COL32(196, 160, 88, 255);
constexpr ImU32 LABEL = IM_COL32(236, 222, 184, 255);

} // namespace

float text_width(std::string_view text, float points) {
    ImFont* font = font_at(points);
    float widest = 0.0f;
    std::size_t start = 0;
    // The condition start <= size lets a trailing newline measure a final empty line; start then
    // passes the end and the loop stops.
    while (start <= text.size()) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string_view::npos) stop = text.size();
        const char* begin = text.data() + start;
        widest = std::max(widest, font->CalcTextSizeA(points, FLT_MAX, 0.0f, begin, text.data() + stop).x);
        start = stop + 1;
    }
    return widest;
}

float TextButton::width() const {
    return text_width(label, TEXT_BUTTON_POINTS) + 2.0f * PADDING_X;
}

Response TextButton::draw() const {
    // Size and corner are rounded so the plate's edges sit on whole pixels.
    const ImVec2 size(std::round(width()), TEXT_BUTTON_HEIGHT);
    const ImVec2 min(std::round(centre.x - size.x / 2.0f), std::round(centre.y - size.y / 2.0f));
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const Response r = sense_area(label, min, size);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(min, max, r.hovered ? PLATE_HOVERED : PLATE, ROUNDING);
    list->AddRect(min, max, EDGE, ROUNDING, 0, 1.5f);
    draw_centred_text(label, centre, TEXT_BUTTON_POINTS, LABEL);
    return r;
}

int draw_button_row(std::span<const std::string_view> labels, ImVec2 centre) {
    float total = 0.0f;
    for (std::string_view label : labels) total += TextButton{label, {}}.width();
    // Gaps fall only between buttons. For buttons 80 and 100 wide with a gap of 12, the total is
    // 192, the row starts 96 left of centre, and the first button is centred 40 past that.
    total += TEXT_BUTTON_GAP * static_cast<float>(labels.empty() ? 0 : labels.size() - 1);
    float x = centre.x - total / 2.0f;
    int clicked = -1;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const float w = TextButton{labels[i], {}}.width();
        // If more than one button reports a click, the last index wins.
        if (TextButton{labels[i], ImVec2(x + w / 2.0f, centre.y)}.draw().clicked)
            clicked = static_cast<int>(i);
        x += w + TEXT_BUTTON_GAP;
    }
    return clicked;
}

} // namespace velmora::widgets
