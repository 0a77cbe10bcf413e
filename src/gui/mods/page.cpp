#include "gui/mods/page.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "flows/mods_texts.hpp"
#include "gui/mods/catalogue_view.hpp"
#include "gui/mods/mods_state.hpp"
#include "gui/mods/page_widgets.hpp"
#include "gui_backend/theme.hpp"

namespace velmora::gui::mods {

namespace theme = gui_backend::theme;

namespace {

constexpr float LEFT_PANEL_WIDTH = 600.0f;
constexpr float MIN_PANEL_HEIGHT = 120.0f;
constexpr float HINT_GAP = 12.0f;
constexpr float ROW_GAP = 4.0f;
constexpr float RIGHT_PANEL_GAP = 5.0f;
constexpr float CONFIRM_GAP = 5.0f;
constexpr float AUTOSCROLL_EDGE = 24.0f;
constexpr float AUTOSCROLL_SPEED = 600.0f; // points per second at the very edge
constexpr ImU32 PACK_COLOUR = theme::rgb(253, 216, 53);
constexpr const char* ROW_MENU = "row_menu";

constexpr std::string_view HINT = "Вы можете управлять порядком подключения модов перетаскивая их мышью.";
constexpr std::string_view DELETE_TOOLTIP = "Удалить";
constexpr std::string_view YES = "Да";
constexpr std::string_view NO = "Нет";
constexpr std::string_view OPEN_MODS = "Открыть папку MODS";
constexpr std::string_view MANUAL_HELP = "Как установить моды вручную";
constexpr std::string_view RESCAN = "Обновить список";
constexpr std::string_view MOVE_TO_TOP = "Переместить в начало";
constexpr std::string_view MOVE_TO_BOTTOM = "Переместить в конец";

// Rows all have one height, so positions follow from the index: the clipper draws only the rows
// on screen, and a drop gap is found without the rows that are not drawn.
struct RowGeometry {
    ImVec2 origin; // top left of row 0
    float pitch;   // from one row's top to the next
    float height;  // of a row's controls
    float width;
};

ImVec2 row_min(const RowGeometry& g, std::size_t i) {
    return ImVec2(g.origin.x, g.origin.y + g.pitch * static_cast<float>(i));
}

// The gap nearest the pointer: the upper half of a row drops before it, the lower half after it.
std::size_t drop_gap(const RowGeometry& g, float y, std::size_t count) {
    const float t = (y - g.origin.y - g.height * 0.5f) / g.pitch;
    const float gap = std::floor(t) + 1.0f;
    return static_cast<std::size_t>(std::clamp(gap, 0.0f, static_cast<float>(count)));
}

// The tooltip's lines, each wrapped; `heading` (a name cut in its row) stands above the text.
void tooltip(std::string_view s, std::string_view heading = {}) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    if (!heading.empty()) {
        ImGui::TextUnformatted(heading.data(), heading.data() + heading.size());
        note_item(heading);
        ImGui::Separator();
    }
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    ImGui::PopTextWrapPos();
    note_item(s);
    ImGui::EndTooltip();
}

float label_width(std::string_view s) {
    return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
}

// One row; returns true when the pointer is over one of its buttons (a press there is no drag).
// A long name is cut so that the buttons after it stay inside the row.
bool draw_confirm_row(ModsPagesState& s, std::size_t i, float width) {
    settings::ModsList& list = s.list;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float buttons = label_width(YES) + label_width(NO) + style.FramePadding.x * 4 + CONFIRM_GAP;
    const float room = width - buttons - style.ItemSpacing.x - label_width("Удалить ?");
    ImGui::AlignTextToFramePadding();
    text("Удалить " + fit_text(list.entries[i].display_name, room) + "?");
    ImGui::SameLine();
    bool over_button = false;
    if (button(YES)) s.tasks.delete_mod(list, i);
    over_button |= ImGui::IsItemHovered();
    ImGui::SameLine(0.0f, CONFIRM_GAP);
    if (button(NO)) settings::cancel_delete(list, i);
    over_button |= ImGui::IsItemHovered();
    return over_button;
}

// Room for the name between the checkbox and the buttons after it.
float name_room(const settings::ModEntry& entry, float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float room = width - ImGui::GetFrameHeight() - style.ItemInnerSpacing.x - style.ItemSpacing.x -
                 trash_button_width();
    if (entry.is_pack) room -= label_width(flows::PACK_LABEL) + style.ItemSpacing.x;
    return room;
}

bool draw_mod_row(ModsPagesState& s, std::size_t i, float width) {
    settings::ModsList& list = s.list;
    const settings::ModEntry& entry = list.entries[i];
    bool enabled = entry.enabled;
    if (ImGui::Checkbox("##enabled", &enabled)) settings::set_mod_enabled(list, i, enabled);
    theme::frame_last_item_box(ImGui::GetFrameHeight());
    bool show_description = ImGui::IsItemHovered();
    // The name is the checkbox's label: a click on it ticks too, unless the press became a drag.
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    const std::string name = fit_text(entry.display_name, name_room(entry, width));
    text(name);
    if (ImGui::IsItemHovered()) {
        show_description = true;
        if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && s.drag.armed == i && !s.drag.row)
            settings::set_mod_enabled(list, i, !entry.enabled);
    }
    const bool cut = name != entry.display_name;
    if (show_description && !s.drag.row)
        tooltip(flows::mod_description(entry),
                cut ? std::string_view(entry.display_name) : std::string_view());
    if (entry.is_pack) {
        ImGui::SameLine();
        text_coloured(flows::PACK_LABEL, PACK_COLOUR);
    }
    ImGui::SameLine();
    if (trash_button("##delete")) settings::request_delete(list, i);
    const bool over_button = ImGui::IsItemHovered();
    if (over_button) tooltip(DELETE_TOOLTIP);
    return over_button;
}

// While its folder is being deleted the row only says so.
void draw_deleting_row(const settings::ModEntry& entry, float width) {
    ImGui::AlignTextToFramePadding();
    text_coloured("Удаление " + fit_text(entry.display_name, width - label_width("Удаление ...")) + "...",
                  theme::NONINTERACTIVE_STROKE_COLOUR);
}

void draw_row(ModsPagesState& s, std::size_t i, const RowGeometry& g) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const settings::ModEntry& entry = s.list.entries[i];
    const bool deleting = s.tasks.deleting(entry.path);
    const bool pending = entry.delete_pending || deleting;
    ImGui::PushID(static_cast<int>(i));
    bool over_button = false;
    if (deleting)
        draw_deleting_row(entry, g.width);
    else if (entry.delete_pending)
        over_button = draw_confirm_row(s, i, g.width);
    else
        over_button = draw_mod_row(s, i, g.width);
    ImGui::PopID();

    const ImVec2 max(min.x + g.width, min.y + g.height);
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) ||
        !ImGui::IsMouseHoveringRect(min, max, false))
        return;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !over_button && !pending) s.drag.armed = i;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        s.menu_row = i;
        ImGui::OpenPopup(ROW_MENU);
    }
}

void autoscroll(float pointer_y, app::FrameContext& ctx) {
    const float top = ImGui::GetWindowPos().y;
    const float bottom = top + ImGui::GetWindowHeight();
    float push = 0.0f;
    if (pointer_y < top + AUTOSCROLL_EDGE)
        push = -std::min(1.0f, (top + AUTOSCROLL_EDGE - pointer_y) / AUTOSCROLL_EDGE);
    else if (pointer_y > bottom - AUTOSCROLL_EDGE)
        push = std::min(1.0f, (pointer_y - (bottom - AUTOSCROLL_EDGE)) / AUTOSCROLL_EDGE);
    if (push == 0.0f) return;
    const float dt = std::max(ImGui::GetIO().DeltaTime, 1.0f / 240.0f);
    ImGui::SetScrollY(
        std::clamp(ImGui::GetScrollY() + push * AUTOSCROLL_SPEED * dt, 0.0f, ImGui::GetScrollMaxY()));
    // Holding the pointer still at the edge sends no input: keep the loop drawing while it scrolls.
    if (ctx.wake) ctx.wake();
}

void draw_drag_feedback(const settings::ModsList& list, const ListDrag& d, const RowGeometry& g) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 source = row_min(g, *d.row);
    dl->AddRect(ImVec2(source.x - 2.0f, source.y - 2.0f),
                ImVec2(source.x + g.width, source.y + g.height + 2.0f), theme::NONINTERACTIVE_STROKE_COLOUR,
                0.0f, 0, 1.0f);
    if (d.drop != *d.row && d.drop != *d.row + 1) {
        const float y = std::round(row_min(g, d.drop).y - (g.pitch - g.height) * 0.5f);
        dl->AddLine(ImVec2(g.origin.x - 2.0f, y), ImVec2(g.origin.x + g.width, y), theme::HOVER_STROKE_COLOUR,
                    2.0f);
    }
    // The dragged row's name follows the pointer.
    ImGui::BeginTooltip();
    const std::string& name = list.entries[*d.row].display_name;
    ImGui::TextUnformatted(name.data(), name.data() + name.size());
    ImGui::EndTooltip();
}

// Runs after the rows: a press that moved far enough becomes a drag; the release drops the row.
void follow_drag(ModsPagesState& s, const RowGeometry& g, app::FrameContext& ctx) {
    ListDrag& d = s.drag;
    const std::size_t count = s.list.entries.size();
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        if (d.row && *d.row < count) settings::move_mod(s.list, *d.row, d.drop);
        d.row.reset();
        d.armed.reset();
        return;
    }
    if (d.armed && !d.row && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        d.row = d.armed;
        d.armed.reset();
        // The checkbox under the press must not tick when the button comes up.
        ImGui::ClearActiveID();
    }
    if (!d.row) return;
    if (*d.row >= count) {
        d.row.reset();
        return;
    }
    const float y = ImGui::GetIO().MousePos.y;
    autoscroll(y, ctx);
    d.drop = drop_gap(g, y, count);
    draw_drag_feedback(s.list, d, g);
}

void draw_row_menu(ModsPagesState& s) {
    if (!ImGui::BeginPopup(ROW_MENU)) {
        s.menu_row.reset();
        return;
    }
    const std::size_t count = s.list.entries.size();
    if (!s.menu_row || *s.menu_row >= count) {
        ImGui::CloseCurrentPopup();
    } else {
        if (ImGui::MenuItem(MOVE_TO_TOP.data())) settings::move_mod_to_top(s.list, *s.menu_row);
        note_item(MOVE_TO_TOP);
        if (ImGui::MenuItem(MOVE_TO_BOTTOM.data())) settings::move_mod_to_bottom(s.list, *s.menu_row);
        note_item(MOVE_TO_BOTTOM);
    }
    ImGui::EndPopup();
}

void draw_list(ModsPagesState& s, app::FrameContext& ctx) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(style.ItemSpacing.x, style.ItemSpacing.y + ROW_GAP));
    ImGui::PushID("dnd");
    const RowGeometry g{ImGui::GetCursorScreenPos(), ImGui::GetFrameHeightWithSpacing(),
                        ImGui::GetFrameHeight(), ImGui::GetContentRegionAvail().x};
    s.drag.origin_x = g.origin.x;
    s.drag.origin_y = g.origin.y;
    s.drag.pitch = g.pitch;

    const std::size_t count = s.list.entries.size();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(count), g.pitch);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
            draw_row(s, static_cast<std::size_t>(i), g);
    clipper.End();
    ImGui::PopStyleVar();

    follow_drag(s, g, ctx);
    draw_row_menu(s);
    ImGui::PopID();
}

void draw_right_panel(ModsPagesState& s) {
    ImGui::BeginGroup();
    ImGui::PushID("right_panel");
    if (button(OPEN_MODS)) settings::open_mods_folder();
    if (button(MANUAL_HELP)) settings::open_manual_install_help();
    // Greyed while MODS is being listed; the rows arrive when it was.
    ImGui::BeginDisabled(s.tasks.rescanning());
    if (button(RESCAN)) s.tasks.rescan();
    ImGui::EndDisabled();
    ImGui::Dummy(ImVec2(0.0f, RIGHT_PANEL_GAP));
    ImGui::PopID();
    ImGui::EndGroup();
}

} // namespace

void draw_installed_mods(ModsPagesState& s, app::FrameContext& ctx) {
    add_finished_installs(s, ctx);

    const float height = std::max(ImGui::GetContentRegionAvail().y, MIN_PANEL_HEIGHT);
    // The list scrolls on its own, so the buttons beside it stay in view with a thousand mods.
    ImGui::BeginChild("left_panel", ImVec2(LEFT_PANEL_WIDTH, height), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding);
    text(HINT);
    ImGui::Dummy(ImVec2(0.0f, HINT_GAP - ImGui::GetStyle().ItemSpacing.y));
    draw_list(s, ctx);
    ImGui::EndChild();
    ImGui::SameLine();
    draw_right_panel(s);
}

} // namespace velmora::gui::mods
