/*
 * Draws the mods pages' text, buttons, trash button, spinner and progress bar straight through
 * ImGui and its draw list, so catalogue or folder text is never read as a format string. Each
 * drawing function ends by calling note_item, which appends the item's label and screen rectangle
 * to the probe that set_item_probe installed. With no probe installed, note_item does nothing.
 * fit_text shortens a string at a UTF-8 character start to fit a width.
 */
#include "gui/mods/page_widgets.hpp"

#include <algorithm>
#include <cmath>

#include "gui_backend/theme.hpp"

namespace velmora::gui::mods {

namespace theme = gui_backend::theme;

namespace {

// Owned by the caller of set_item_probe; it must outlive every frame drawn while installed.
ItemProbe* current_probe = nullptr;

constexpr ImU32 BAR_BORDER = theme::rgb(202, 165, 96);
constexpr ImU32 BAR_FILL = theme::rgb(0, 205, 205);
constexpr ImU32 BAR_BACKGROUND = theme::rgb(0, 0, 0);
constexpr double PI = 3.14159265358979323846;

} // namespace

const ItemProbe::Item* ItemProbe::find(std::string_view label) const {
    for (const auto& item : items)
        if (item.label == label) return &item;
    return nullptr;
}

std::size_t ItemProbe::count(std::string_view label) const {
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [&](const Item& i) { return i.label == label; }));
}

void set_item_probe(ItemProbe* probe) {
    // Only swaps the pointer: the probe's items vector is never emptied here, so entries from
    // earlier frames stay unless the caller clears them.
    current_probe = probe;
}

void note_item(std::string_view label) {
    if (!current_probe) return;
    current_probe->items.push_back({std::string(label), ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

void text(std::string_view s) {
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    note_item(s);
}

void text_wrapped(std::string_view s) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    ImGui::PopTextWrapPos();
    note_item(s);
}

void text_coloured(std::string_view s, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    text(s);
    ImGui::PopStyleColor();
}

std::string fit_text(std::string_view s, float max_width) {
    auto width = [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; };
    // Strings that fit come back unchanged and get no ellipsis.
    if (width(s) <= max_width) return std::string(s);
    static constexpr std::string_view ELLIPSIS = "…";
    // Can go negative when the ellipsis alone is wider than max_width; then no prefix fits and the
    // result is just the ellipsis.
    const float room = max_width - width(ELLIPSIS);
    // The longest prefix that fits, found by halving between character starts: the prefix of
    // `lo` bytes fits, the one of `hi` bytes does not.
    auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
    std::size_t lo = 0, hi = s.size();
    // The loop ends when lo and hi are adjacent cut points. hi starts at the full length, which is
    // known not to fit.
    while (hi - lo > 1) {
        std::size_t mid = lo + (hi - lo) / 2;
        while (mid < hi && continuation(mid)) ++mid;
        // Example: bytes 5 to 9 are continuation bytes and hi is 10, so mid walks forward to 10.
        // It then walks back from 5 to the start of that character. If that start is lo, no cut
        // lies between lo and hi, and the search stops.
        if (mid == hi) {
            mid = lo + (hi - lo) / 2;
            while (mid > lo && continuation(mid)) --mid;
            if (mid == lo) break;
        }
        if (width(s.substr(0, mid)) <= room)
            lo = mid;
        else
            hi = mid;
    }
    std::string out(s.substr(0, lo));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += ELLIPSIS;
    return out;
}

bool button(std::string_view label) {
    return button(label, label);
}

bool button(std::string_view label, std::string_view id) {
    // ImGui hides what follows "##" and takes the id from the whole label: the visible text and
    // the id are kept apart so no catalogue text can change either.
    ImGui::PushID(id.data(), id.data() + id.size());
    const ImVec2 text_size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const bool clicked = ImGui::Button("##button", ImVec2(text_size.x + pad.x * 2, ImGui::GetFrameHeight()));
    const ImVec2 min = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(ImVec2(min.x + pad.x, min.y + pad.y),
                                        ImGui::GetColorU32(ImGuiCol_Text), label.data(),
                                        label.data() + label.size());
    theme::frame_last_item();
    ImGui::PopID();
    // Recorded under the visible label, not the id.
    note_item(label);
    return clicked;
}

float trash_button_width() {
    // As wide as a button holding one glyph of the body size.
    return std::round(theme::BODY_SIZE * 0.8f) + ImGui::GetStyle().FramePadding.x * 2;
}

bool trash_button(const char* id) {
    const float h = ImGui::GetFrameHeight();
    const float w = trash_button_width();
    const bool clicked = ImGui::Button(id, ImVec2(w, h));
    theme::frame_last_item();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    // Centring on a half pixel keeps the one-point vertical lines sharp.
    const float cx = std::floor((min.x + max.x) * 0.5f) + 0.5f;
    const float top = min.y + 3.5f;
    const float bottom = max.y - 3.0f;
    // Example: a 23-point frame gives a 16.5-point drawing height, and round(6.93) makes the can 7
    // points to each side of centre.
    const float half = std::round((bottom - top) * 0.42f);
    // Handle, lid, then the can with its ribs, tapering a little towards the floor.
    dl->AddRect(ImVec2(cx - 2.0f, top - 1.0f), ImVec2(cx + 2.0f, top + 1.0f), col);
    dl->AddLine(ImVec2(cx - half - 1.0f, top + 1.5f), ImVec2(cx + half + 1.0f, top + 1.5f), col, 1.5f);
    const float can_top = top + 3.0f;
    const ImVec2 body[4] = {ImVec2(cx - half, can_top), ImVec2(cx + half, can_top),
                            ImVec2(cx + half - 1.0f, bottom), ImVec2(cx - half + 1.0f, bottom)};
    dl->AddPolyline(body, 4, col, ImDrawFlags_Closed, 1.0f);
    for (float dx : {-half * 0.45f, 0.0f, half * 0.45f})
        dl->AddLine(ImVec2(std::round(cx + dx), can_top + 2.0f), ImVec2(std::round(cx + dx), bottom - 2.0f),
                    col);
    // Recorded under the id, since the button shows no text.
    note_item(id);
    return clicked;
}

void spinner(float size) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    // The space stays reserved; an off-screen spinner draws and records nothing.
    if (!ImGui::IsItemVisible()) return;
    const float thickness = 3.0f;
    const float radius = size * 0.5f - thickness;
    const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
    const double t = ImGui::GetTime();
    // The arc turns once a second and breathes between a sliver and most of the circle.
    const float start = static_cast<float>(std::fmod(t, 1.0) * 2.0 * PI);
    // The factor swings between 0.1 and 1.0, so the sweep runs from 0.15π to 1.5π radians.
    const float sweep = static_cast<float>((0.55 + 0.45 * std::sin(t * 1.7)) * 1.5 * PI);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(centre, radius, start, start + std::max(sweep, 0.2f), 32);
    dl->PathStroke(theme::STROKE_COLOUR, 0, thickness);
    note_item("spinner");
}

void progress_bar(float fraction) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 96.0f);
    const float height = ImGui::GetFrameHeight();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + height);
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, BAR_BACKGROUND);
    // Example: width 200, height 20, fraction 0.05 gives 10, raised to 20. A fraction of 0 still
    // shows a 20-point fill.
    const float filled = std::max(width * std::clamp(fraction, 0.0f, 1.0f), height);
    // Caps the fill at the bar's width for a bar narrower than it is high.
    dl->AddRectFilled(min, ImVec2(min.x + std::min(filled, width), max.y), BAR_FILL);
    dl->AddRect(min, max, BAR_BORDER, 0.0f, 0, 2.0f);
    note_item("progress_bar");
}

} // namespace velmora::gui::mods
