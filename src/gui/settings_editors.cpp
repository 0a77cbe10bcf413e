// The editor of each catalogue row kind, and the small look helpers the page shares. Every
// editor reads its value from the stores each frame and writes a change straight back, so an
// edit is visible everywhere at once and stays in memory until a save.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "flows/settings_labels.hpp"
#include "gui/settings_page_parts.hpp"
#include "gui_backend/input.hpp"
#include "settings/stored_text.hpp"

namespace velmora::gui::settings_parts {

namespace theme = gui_backend::theme;
using settings::EditorKind;
using settings::Row;

namespace {

constexpr float NUMBER_FIELD_WIDTH = 90.0f;
constexpr float SLIDER_WIDTH = 300.0f;
constexpr float KEY_FIELD_WIDTH = 95.0f;
constexpr float ARROW_TEXT_SIZE = 11.0f;
constexpr float CHECKBOX_GAP = 4.0f;
constexpr float NUMBER_GAP = 8.0f;
constexpr float SLIDER_GAP = 8.0f;
constexpr float FONT_ROWS_GAP = 4.0f;
constexpr float KEY_FIELD_SPACING = 5.0f;
constexpr std::string_view COLOUR_TOOLTIP = "Click to edit color";
// A selectable label's text sits this far inside its highlight.
const ImVec2 LABEL_PADDING(4.0f, 1.0f);

std::string str(std::string_view s) {
    return std::string(s);
}

// The parts of one row: on one line, or in the cells of a grid row. Each part is a group, so the
// row's tooltip shows wherever the pointer rests on it.
class RowParts {
public:
    // `control_x`: the page's control column (see PageFrame), for a row of its own in the flow.
    RowParts(RowPlacement placement, bool continues_previous, float control_x = 0)
        : grid_(placement == RowPlacement::Grid), control_x_(continues_previous ? 0 : control_x) {
        if (grid_) {
            if (!continues_previous) ImGui::TableNextRow();
            ImGui::TableNextColumn();
        } else if (continues_previous) {
            ImGui::SameLine();
        }
        ImGui::BeginGroup();
    }
    RowParts(const RowParts&) = delete;
    RowParts& operator=(const RowParts&) = delete;
    ~RowParts() {
        if (open_) close_part();
    }

    bool grid() const { return grid_; }
    // The next part: further along the line, or in the next cell.
    void next(float spacing = -1.0f) {
        close_part();
        if (grid_) {
            ImGui::TableNextColumn();
        } else {
            ImGui::SameLine(0.0f, spacing);
            // A label wider than the column pushes its control right rather than under it.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            if (control_x_ > at.x) ImGui::SetCursorScreenPos(ImVec2(control_x_, at.y));
        }
        ImGui::BeginGroup();
        open_ = true;
    }
    // Ends the row and shows its tooltip; returns whether the pointer rests on it.
    bool finish(std::string_view tip) {
        close_part();
        if (hovered_ && !tip.empty()) tooltip(tip);
        return hovered_;
    }

private:
    void close_part() {
        ImGui::EndGroup();
        hovered_ = hovered_ || ImGui::IsItemHovered();
        open_ = false;
    }
    bool grid_;
    float control_x_;
    bool open_ = true;
    bool hovered_ = false;
};

// The box's frame grows past the box: the label keeps its distance from the frame.
bool checkbox(std::string_view label, bool& value) {
    const float grown = theme::widget_visuals(theme::WidgetState::Inactive).expansion;
    ImGui::PushStyleVar(
        ImGuiStyleVar_ItemInnerSpacing,
        ImVec2(ImGui::GetStyle().ItemInnerSpacing.x + 2 * grown, ImGui::GetStyle().ItemInnerSpacing.y));
    const bool changed = ImGui::Checkbox(str(label).c_str(), &value);
    ImGui::PopStyleVar();
    theme::frame_last_item_box(ImGui::GetFrameHeight());
    return changed;
}

void label_text(std::string_view label) {
    ImGui::AlignTextToFramePadding();
    text(label);
}

// Enough decimals for the arrow step and for the value itself (0.034 stays 0.034).
std::string number_format(const Row& row, double value) {
    int decimals = std::clamp(std::max(settings::decimals_of(row.step), settings::decimals_of(value)), 0, 6);
    return "%." + std::to_string(decimals) + "f";
}

double upper_bound(const settings::Bounds& b) {
    return std::max(b.min, b.max);
}

// The field drags by one unit per point and, clicked without dragging, becomes a text field for
// typing a number (ImGui enters its text mode for an item focused from code).
void number_field(PageFrame& f, const Row& row) {
    SettingsPageState& page = f.state.settings_page;
    const settings::Bounds b = settings::bounds_of(f.stores, row);
    const double hi = upper_bound(b);
    const double value = settings::read_number(f.stores, row);
    const std::string format = number_format(row, value);
    const ImGuiID id = ImGui::GetID("##value");
    const bool was_typing = ImGui::TempInputIsActive(id);
    if (page.focus_number_field == &row) {
        ImGui::SetKeyboardFocusHere();
        page.focus_number_field = nullptr;
    }
    double edited = value;
    ImGui::SetNextItemWidth(NUMBER_FIELD_WIDTH);
    if (ImGui::DragScalar("##value", ImGuiDataType_Double, &edited, 1.0f, &b.min, &hi, format.c_str(),
                          ImGuiSliderFlags_AlwaysClamp) &&
        edited != value) {
        settings::write_number(f.stores, row, edited);
    }
    theme::frame_last_item();
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsItemDeactivated() && !was_typing && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
        io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold) {
        page.focus_number_field = &row;
    }
}

void arrow_buttons(PageFrame& f, const Row& row) {
    theme::push_font_size(ARROW_TEXT_SIZE);
    if (ImGui::SmallButton("⏶")) settings::step_number(f.stores, row, +1);
    theme::frame_last_item();
    ImGui::SameLine(0.0f, 4.0f);
    if (ImGui::SmallButton("⏷")) settings::step_number(f.stores, row, -1);
    theme::frame_last_item();
    theme::pop_font_size();
}

void checkbox_row(PageFrame& f, const Row& row, RowPlacement placement) {
    RowParts parts(placement, row.same_grid_row);
    bool value = settings::read_bool(f.stores, row);
    if (checkbox(flows::row_text(row).label, value)) settings::write_bool(f.stores, row, value);
    parts.finish(flows::row_text(row).tooltip);
    if (!parts.grid()) gap(CHECKBOX_GAP);
}

void number_row(PageFrame& f, const Row& row, RowPlacement placement) {
    RowParts parts(placement, row.same_grid_row, f.control_x);
    label_text(flows::row_text(row).label);
    parts.next();
    number_field(f, row);
    ImGui::SameLine(0.0f, 6.0f);
    arrow_buttons(f, row);
    parts.finish(flows::row_text(row).tooltip);
    if (!parts.grid()) gap(NUMBER_GAP);
}

void slider_row(PageFrame& f, const Row& row, RowPlacement placement) {
    RowParts parts(placement, row.same_grid_row);
    text(flows::row_text(row).label);
    if (parts.grid()) parts.next(); // on a page of its own the slider sits under its label
    const settings::Bounds b = settings::bounds_of(f.stores, row);
    const double hi = upper_bound(b);
    const double value = settings::read_number(f.stores, row);
    double edited = value;
    ImGui::SetNextItemWidth(SLIDER_WIDTH);
    if (ImGui::SliderScalar("##value", ImGuiDataType_Double, &edited, &b.min, &hi,
                            number_format(row, value).c_str(), ImGuiSliderFlags_AlwaysClamp) &&
        edited != value) {
        settings::write_number(f.stores, row, edited);
    }
    theme::frame_last_item();
    const double span = hi - b.min;
    theme::outline_last_slider_grab(SLIDER_WIDTH,
                                    span > 0 ? static_cast<float>((edited - b.min) / span) : 0.0f);
    parts.finish(flows::row_text(row).tooltip);
    if (!parts.grid()) gap(SLIDER_GAP);
}

void choice_row(PageFrame& f, const Row& row, RowPlacement placement) {
    RowParts parts(placement, row.same_grid_row, f.control_x);
    label_text(flows::row_text(row).label);
    parts.next();
    if (auto chosen = choice_list(flows::row_text(row).label, flows::row_text(row).items,
                                  settings::read_choice(f.stores, row)))
        settings::pick_choice(f.stores, row, *chosen);
    parts.finish(flows::row_text(row).tooltip);
}

void resolution_row(PageFrame& f, const Row& row, RowPlacement placement) {
    app::AppState& s = f.state;
    RowParts parts(placement, row.same_grid_row, f.control_x);
    label_text(flows::row_text(row).label);
    parts.next();
    std::vector<std::string_view> items(s.resolutions.begin(), s.resolutions.end());
    if (auto chosen = choice_list(flows::row_text(row).label, items, s.resolution_index);
        chosen && *chosen != s.resolution_index) {
        s.resolution_index = *chosen;
        settings::mark_resolution_selected(f.stores);
    }
    parts.finish(flows::row_text(row).tooltip);
}

void colour_row(PageFrame& f, const Row& row, RowPlacement placement) {
    RowParts parts(placement, row.same_grid_row, f.control_x);
    label_text(flows::row_text(row).label);
    parts.next();
    const settings::Colour c = settings::read_colour(f.stores, row);
    float rgb[3] = {c.r, c.g, c.b};
    if (ImGui::ColorEdit3("##colour", rgb,
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                              ImGuiColorEditFlags_NoTooltip)) {
        settings::write_colour(f.stores, row, settings::Colour{rgb[0], rgb[1], rgb[2]});
    }
    theme::frame_last_item();
    if (ImGui::IsItemHovered()) tooltip(COLOUR_TOOLTIP);
    parts.finish(flows::row_text(row).tooltip);
}

settings::KeyField& key_field_of(SettingsPageState& page, const Row& row) {
    const bool say = row.section == settings::KEY_CHAT_SAY.section && row.key == settings::KEY_CHAT_SAY.key;
    return say ? page.say : page.chat_mode;
}

// The field shows the key name; while it has keyboard focus, every key pressed replaces it. Only
// presses count, not keys already down: Tab or Enter that moved the focus here or activated the
// field are not the player's choice of key. Reached with Tab, the field lets Tab move on; clicked,
// it takes Tab too. It is read-only so typed characters never mix into the name.
void key_row(PageFrame& f, const Row& row, RowPlacement placement) {
    settings::KeyField& field = key_field_of(f.state.settings_page, row);
    RowParts parts(placement, row.same_grid_row, f.control_x);
    label_text(flows::row_text(row).label);
    parts.next(KEY_FIELD_SPACING);
    char buffer[32] = {};
    std::snprintf(buffer, sizeof buffer, "%s", field.text.c_str());
    ImGui::SetNextItemWidth(KEY_FIELD_WIDTH);
    ImGui::InputText("##key", buffer, sizeof buffer, ImGuiInputTextFlags_ReadOnly);
    // A key that ends the field's focus (Enter, Escape, Tab) still counts: it was pressed in it.
    const bool focused = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
    theme::frame_last_item();
    if (focused) {
        const bool from_keyboard = ImGui::IsItemActive() && GImGui->ActiveIdSource != ImGuiInputSource_Mouse;
        for (gui_backend::Key key : gui_backend::held_keys(ImGui::GetIO())) {
            if (!ImGui::IsKeyPressed(static_cast<int>(key), false)) continue;
            if (from_keyboard && key == gui_backend::Key::Tab) continue;
            settings::press_key(field, gui_backend::key_name(key));
        }
    }
    parts.finish(flows::row_text(row).tooltip);
}

void text_row(const Row& row, RowPlacement placement) {
    RowParts parts(placement, row.same_grid_row);
    if (parts.grid()) ImGui::AlignTextToFramePadding();
    if (row.style == settings::TextStyle::Red)
        red_text(flows::row_text(row).label);
    else
        text(flows::row_text(row).label);
    parts.finish(flows::row_text(row).tooltip);
}

void recommended_button_row(PageFrame& f, const Row& row, RowPlacement placement) {
    RowParts parts(placement, row.same_grid_row);
    if (button(flows::row_text(row).label)) {
        settings::set_recommended_settings(f.stores, f.state.refresh_rate,
                                           f.state.system_info.logical_processors);
    }
    parts.finish(flows::row_text(row).tooltip);
}

// The HD-font checkbox and the chat-font list: choices of the resource patcher, not of a store.
void fonts_rows(PageFrame& f, const Row& row) {
    flows::FontSettings& fonts = f.state.settings_save.fonts();
    {
        RowParts parts(RowPlacement::Flow, false);
        bool hd = fonts.interface_font;
        if (checkbox(flows::row_text(row).label, hd)) {
            fonts.interface_font = hd;
            fonts.fonts_changed = true;
        }
        parts.finish(flows::row_text(row).tooltip);
    }
    gap(FONT_ROWS_GAP);
    {
        RowParts parts(RowPlacement::Flow, false, f.control_x);
        label_text(flows::row_text(row).label2);
        parts.next();
        const auto shown = static_cast<std::size_t>(fonts.chat_font);
        if (auto chosen = choice_list(flows::row_text(row).label2, flows::row_text(row).items, shown);
            chosen && *chosen != shown) {
            fonts.chat_font = static_cast<flows::ChatFont>(*chosen);
            fonts.fonts_changed = true;
        }
        parts.finish({});
    }
    gap(NUMBER_GAP);
}

} // namespace

void gap(float points) {
    ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, points - ImGui::GetStyle().ItemSpacing.y)));
}

void text(std::string_view s) {
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
}

void red_text(std::string_view s) {
    ImGui::PushStyleColor(ImGuiCol_Text, RED_TEXT);
    text(s);
    ImGui::PopStyleColor();
}

void tooltip(std::string_view s) {
    ImGui::BeginTooltip();
    text(s);
    ImGui::EndTooltip();
}

bool selectable_label(std::string_view label, bool selected) {
    const std::string id = str(label);
    const ImVec2 text_size = ImGui::CalcTextSize(id.c_str());
    const ImVec2 size(text_size.x + LABEL_PADDING.x * 2, text_size.y + LABEL_PADDING.y * 2);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id.c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    // An invisible button draws no focus ring of its own.
    ImGui::RenderNavHighlight(ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y)), GImGui->LastItemData.ID);
    if (selected || hovered) {
        theme::WidgetState state = theme::last_item_state();
        const theme::WidgetVisuals& v = theme::widget_visuals(state);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 max(pos.x + size.x, pos.y + size.y);
        dl->AddRectFilled(pos, max, theme::FILL_COLOUR);
        // Selected labels carry the selection stroke; a hovered one shows its hover border.
        dl->AddRect(pos, max, selected && !hovered ? theme::STROKE_COLOUR : v.bg_stroke, 0.0f, 0,
                    v.bg_stroke_width);
    }
    ImGui::GetWindowDrawList()->AddText(ImVec2(pos.x + LABEL_PADDING.x, pos.y + LABEL_PADDING.y),
                                        theme::TEXT_COLOUR, id.c_str());
    return clicked;
}

bool button(std::string_view label) {
    const bool clicked = ImGui::Button(str(label).c_str());
    theme::frame_last_item();
    return clicked;
}

std::optional<std::size_t> choice_list(std::string_view id, std::span<const std::string_view> items,
                                       std::size_t selected) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0.0f;
    for (std::string_view item : items)
        widest = std::max(widest, ImGui::CalcTextSize(item.data(), item.data() + item.size()).x);
    ImGui::SetNextItemWidth(widest + style.FramePadding.x * 2 + style.ItemInnerSpacing.x +
                            ImGui::GetFrameHeight());
    const std::string preview = selected < items.size() ? str(items[selected]) : std::string();
    std::optional<std::size_t> chosen;
    const bool open = ImGui::BeginCombo(("##" + str(id)).c_str(), preview.c_str());
    if (open) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(str(items[i]).c_str(), i == selected)) chosen = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    theme::frame_last_item(open);
    return chosen;
}

void draw_catalogue_row(PageFrame& frame, const Row& row, RowPlacement placement) {
    ImGui::PushID(str(flows::row_text(row).label).c_str());
    switch (row.editor) {
    case EditorKind::Checkbox:
        checkbox_row(frame, row, placement);
        break;
    case EditorKind::NumberField:
        number_row(frame, row, placement);
        break;
    case EditorKind::Slider:
        slider_row(frame, row, placement);
        break;
    case EditorKind::ChoiceList:
        choice_row(frame, row, placement);
        break;
    case EditorKind::Colour:
        colour_row(frame, row, placement);
        break;
    case EditorKind::KeyField:
        key_row(frame, row, placement);
        break;
    case EditorKind::Resolution:
        resolution_row(frame, row, placement);
        break;
    case EditorKind::Fonts:
        fonts_rows(frame, row);
        break;
    case EditorKind::Text:
        text_row(row, placement);
        break;
    case EditorKind::Button:
        recommended_button_row(frame, row, placement);
        break;
    }
    ImGui::PopID();
}

} // namespace velmora::gui::settings_parts
