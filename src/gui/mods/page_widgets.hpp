#pragma once
// Small drawing pieces shared by the mods sub-tabs: framed buttons, the trash-can button, the
// spinner and the progress bar. Labels may come from the catalogue or from folder names, so no
// text here is ever used as a format string.
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace velmora::gui::mods {

// Tests cannot ask ImGui where a control ended up. While a probe is installed, the texts and
// controls drawn through the functions below record their rectangles for the frame being drawn.
struct ItemProbe {
    struct Item {
        std::string label;
        ImVec2 min;
        ImVec2 max;
    };
    std::vector<Item> items;

    // The first item with this label, or null.
    const Item* find(std::string_view label) const;
    std::size_t count(std::string_view label) const;
};
void set_item_probe(ItemProbe* probe); // cleared by each call with a new probe; null to stop
// Records the last ImGui item under `label` when a probe is installed.
void note_item(std::string_view label);

// A line of text (not a format string), optionally wrapped at the current wrap position.
void text(std::string_view s);
void text_wrapped(std::string_view s);
void text_coloured(std::string_view s, ImU32 colour);
// `s` as it fits into `max_width` points at the current font: whole, or cut between two characters
// with "…" after the cut.
std::string fit_text(std::string_view s, float max_width);

// A button framed in the theme's per-state border. The id may differ from the visible text.
bool button(std::string_view label);
bool button(std::string_view label, std::string_view id);

// The delete button of a row: a button as large as one with a text glyph, with a trash can drawn
// in it (ImGui 1.86 cannot draw the "🗑" glyph).
bool trash_button(const char* id);
float trash_button_width();

// A rotating arc `size` points across, drawn at the cursor.
void spinner(float size);

// The install progress bar: the available width (at least 96), one control high, black with a
// 2-point border; the filled part is never narrower than the bar is high.
void progress_bar(float fraction);

} // namespace velmora::gui::mods
