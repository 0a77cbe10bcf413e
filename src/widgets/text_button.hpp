#pragma once
// A word button drawn in the frame's colours (a dark plate with a gold edge), for the actions that
// have no picture of their own: cancel, continue, retry. Placed by its centre, so a row of them can
// be laid out around the window's middle.
#include <span>
#include <string_view>

#include "widgets/widget_support.hpp"

namespace velmora::widgets {

inline constexpr float TEXT_BUTTON_POINTS = 17.0f;
inline constexpr float TEXT_BUTTON_HEIGHT = 28.0f;
inline constexpr float TEXT_BUTTON_GAP = 12.0f; // between the buttons of a row

// The width of `text` at `points` size, in window pixels (the widest line of a multi-line text).
float text_width(std::string_view text, float points);

struct TextButton {
    std::string_view label; // also the hit area's id
    ImVec2 centre;

    float width() const;
    Response draw() const;
};

// Draws `buttons` side by side, the row centred on `centre`; returns the index of the clicked one,
// or -1. The labels' own widths decide the layout, so a button added to the row moves the others.
int draw_button_row(std::span<const std::string_view> labels, ImVec2 centre);

} // namespace velmora::widgets
