// The frame of the settings page (title strip, tab rows, scroll body, bottom panel), the close
// rule and the save.
#include "gui/settings_page.hpp"

#include "gui/mods/mods_state.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "appcore/endpoints.hpp"
#include "appcore/log.hpp"
#include "appcore/paths.hpp"
#include "flows/settings_labels.hpp"
#include "gui/page_keys.hpp"
#include "gui/settings_page_parts.hpp"
#include "gui_backend/keyboard_focus.hpp"

namespace velmora::gui {

namespace theme = gui_backend::theme;
using settings::Tab;
using settings_parts::PageFrame;

namespace {

constexpr const char* TITLE = "Velmora - Настройки";
constexpr const char* CLOSE_GLYPH = "❌";
constexpr std::string_view CLOSE_TOOLTIP = "Закрыть настройки";
constexpr std::string_view VERSION_LABEL = "Версия лаунчера: ";
constexpr std::string_view SCREENSHOTS_BUTTON = "Открыть папку скриншотов";
constexpr std::string_view APPLY_BUTTON = "Применить";
constexpr float TITLE_STRIP_HEIGHT = 15.0f;
constexpr float CLOSE_GLYPH_SIZE = 22.0f;
constexpr float TAB_ROW_GAP = 10.0f;
constexpr float SUB_TAB_ROW_GAP = 15.0f;
constexpr float BODY_BOTTOM_GAP = 30.0f;
constexpr float MIN_BODY_HEIGHT = 40.0f;

constexpr std::array<std::string_view, 3> MODS_SUB_TAB_TITLES = {"Пользовательские", "В сети",
                                                                 "Графические паки"};

// The title strip: drag area with the centred title, and the close button at its right end.
void draw_title_strip(PageFrame& f) {
    app::AppState& s = f.state;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;

    theme::push_font_size(CLOSE_GLYPH_SIZE);
    const ImVec2 close_size = ImGui::CalcTextSize(CLOSE_GLYPH);
    theme::pop_font_size();

    // The drag area is no stop for the keyboard focus.
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    ImGui::InvisibleButton(
        "title_bar", ImVec2(std::max(1.0f, width - close_size.x - style.ItemSpacing.x), TITLE_STRIP_HEIGHT));
    ImGui::PopItemFlag();
    s.settings_page.dragging = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    if (s.settings_page.dragging) s.shell.window_commands.push_back(app::WindowCommand::StartDrag);
    const ImVec2 title_size = ImGui::CalcTextSize(TITLE);
    ImGui::GetWindowDrawList()->AddText(ImVec2(origin.x + (width - title_size.x) * 0.5f,
                                               origin.y + (TITLE_STRIP_HEIGHT - title_size.y) * 0.5f),
                                        theme::TEXT_COLOUR, TITLE);

    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    theme::push_font_size(CLOSE_GLYPH_SIZE);
    const bool close = ImGui::Button(CLOSE_GLYPH);
    theme::pop_font_size();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    if (ImGui::IsItemHovered()) settings_parts::tooltip(CLOSE_TOOLTIP);
    if (close) request_close(s);
}

template <class Enum, std::size_t N>
void draw_label_row(const char* id, const std::array<std::string_view, N>& titles, Enum& selected) {
    ImGui::PushID(id);
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) ImGui::SameLine();
        if (settings_parts::selectable_label(titles[i], selected == static_cast<Enum>(i)))
            selected = static_cast<Enum>(i);
    }
    ImGui::PopID();
}

void draw_tab_rows(PageFrame& f) {
    SettingsPageState& page = f.state.settings_page;
    draw_label_row("top_panel", flows::TAB_TITLES, page.tab);
    ImGui::Separator();
    settings_parts::gap(TAB_ROW_GAP);
    if (page.tab == Tab::Graphics) {
        draw_label_row("graphics_sub_tabs", flows::GRAPHICS_SUB_TAB_TITLES, page.graphics_sub_tab);
        settings_parts::gap(SUB_TAB_ROW_GAP);
    } else if (page.tab == Tab::Mods) {
        draw_label_row("mods_sub_tabs", MODS_SUB_TAB_TITLES, page.mods_sub_tab);
        settings_parts::gap(SUB_TAB_ROW_GAP);
    }
}

void draw_body(PageFrame& f) {
    SettingsPageState& page = f.state.settings_page;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Before the bottom panel was measured once: one row of buttons under a separator.
    const float bottom = page.bottom_panel_height > 0
                             ? page.bottom_panel_height
                             : ImGui::GetFrameHeightWithSpacing() + style.ItemSpacing.y;
    const float height =
        std::max(MIN_BODY_HEIGHT, ImGui::GetContentRegionAvail().y - bottom - BODY_BOTTOM_GAP);
    // The area keeps a padding of its own, so the frames drawn around its widgets (which grow past
    // their boxes) are not clipped at its edges; it starts one padding further left, so its
    // content still lines up with the tab row.
    const float width = ImGui::GetContentRegionAvail().x + style.WindowPadding.x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() - style.WindowPadding.x);
    // Flattened: the keyboard focus moves between the page's frame and its body as on one page.
    ImGui::BeginChild("body", ImVec2(width, height), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NavFlattened);
    switch (page.tab) {
    case Tab::Mods:
        settings_parts::draw_mods_tab(f);
        break;
    case Tab::Debug:
        settings_parts::draw_debug_tab(f);
        break;
    case Tab::Unsaved:
        settings_parts::draw_unsaved_page(f);
        break;
    default:
        settings_parts::draw_catalogue_tab(f);
        break;
    }
    ImGui::EndChild();
}

// Version and screenshots on the left, the save on the right; kept at the bottom of the window.
void draw_bottom_panel(PageFrame& f) {
    app::AppState& s = f.state;
    SettingsPageState& page = s.settings_page;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float top = ImGui::GetWindowContentRegionMax().y - page.bottom_panel_height;
    if (page.bottom_panel_height > 0 && top > ImGui::GetCursorPosY()) ImGui::SetCursorPosY(top);
    const float start = ImGui::GetCursorPosY();

    ImGui::PushID("bottom_panel");
    ImGui::Separator();
    // What the last save could not write, one file a line, above the buttons.
    for (const auto& line : s.settings_save.view().failure_lines) settings_parts::red_text(line);
    ImGui::PushID("bottom_left");
    ImGui::AlignTextToFramePadding();
    settings_parts::text(std::string(VERSION_LABEL) + std::string(appcore::endpoints::LAUNCHER_VERSION));
    ImGui::SameLine();
    if (settings_parts::button(SCREENSHOTS_BUTTON))
        settings_parts::open_folder(appcore::paths::screenshots_dir());
    ImGui::PopID();

    ImGui::PushID("bottom_right");
    const std::string apply(APPLY_BUTTON);
    const float apply_width = ImGui::CalcTextSize(apply.c_str()).x + style.FramePadding.x * 2;
    float right = ImGui::GetWindowContentRegionMax().x - apply_width;
    if (s.settings_save.view().folder_failed) {
        constexpr std::string_view failed = flows::SETTINGS_FOLDER_FAILED;
        const float message_width = ImGui::CalcTextSize(failed.data(), failed.data() + failed.size()).x;
        ImGui::SameLine(right - message_width - style.ItemSpacing.x);
        settings_parts::red_text(failed);
    }
    ImGui::SameLine(right);
    if (settings_parts::button(APPLY_BUTTON)) apply_settings(s);
    ImGui::PopID();
    ImGui::PopID();
    page.bottom_panel_height = ImGui::GetCursorPosY() - start - style.ItemSpacing.y;
}

} // namespace

void init_settings_page(app::AppState& state) {
    SettingsPageState& page = state.settings_page;
    if (page.initialised) return;
    const settings::SettingsStores stores = settings_stores(state);
    for (auto [field, key] : {std::pair{&page.say, settings::KEY_CHAT_SAY},
                              std::pair{&page.chat_mode, settings::KEY_CHAT_MODE}}) {
        if (const settings::Row* row = settings::find_row(key.section, key.key))
            *field = settings::load_key_field(stores, *row);
    }
    page.initialised = true;
}

settings::SettingsStores settings_stores(app::AppState& state) {
    settings::OpenMwConfig& openmw = state.documents.openmw;
    return settings::SettingsStores{
        .user = state.documents.user_settings,
        .defaults = state.documents.defaults,
        .client = state.documents.client_cfg,
        .launcher = state.documents.launcher_cfg,
        .fallback = {
            .get = [&openmw](std::string_view name,
                             std::string_view def) { return settings::get_fallback(openmw, name, def); },
            .set = [&openmw](std::string_view name,
                             std::string_view value) { settings::set_fallback(openmw, name, value); }},
        .logical_processors = state.system_info.logical_processors,
    };
}

bool has_unsaved_changes(const app::AppState& s) {
    const SettingsPageState& page = s.settings_page;
    // The client settings' own flag is not asked: the key fields carry theirs.
    return s.documents.user_settings.modified || s.settings_save.fonts().fonts_changed ||
           s.documents.openmw.modified || mods::mods_changed(s) || s.documents.launcher_cfg.modified ||
           page.say.changed || page.chat_mode.changed;
}

void request_close(app::AppState& s) {
    if (has_unsaved_changes(s)) {
        s.settings_page.tab = Tab::Unsaved;
        return;
    }
    s.settings_save.save_after_folder_deletion(s.documents);
    s.shell.settings_close_requested = true;
}

void discard_and_close(app::AppState& s) {
    s.settings_save.save_after_folder_deletion(s.documents);
    s.shell.settings_close_requested = true;
    s.settings_page.tab = Tab::Basic;
}

void apply_settings(app::AppState& s) {
    SettingsPageState& page = s.settings_page;
    init_settings_page(s);
    settings::SettingsStores stores = settings_stores(s);
    const std::string resolution =
        s.resolution_index < s.resolutions.size() ? s.resolutions[s.resolution_index] : std::string();
    s.settings_save.apply(s.documents, {stores, resolution, page.say, page.chat_mode});
}

void draw_settings_page(app::AppState& state, app::FrameContext& ctx) {
    // The page closes once its save wrote everything; otherwise it stays open with the edits and
    // the flow's lines say what was not written.
    if (state.settings_save.take_saved()) {
        state.settings_page.tab = Tab::Basic;
        state.shell.settings_close_requested = true;
    }
    init_settings_page(state);
    // Escape belongs to a field being edited (the chat key field even takes it as a key), to an
    // open pop-up or to a list the focus is in; otherwise it is the ❌ button. Asked before the
    // page's widgets take the key.
    const bool leave = escape_pressed() && !ImGui::IsAnyItemActive() && !state.settings_page.escape_taken;
    gui_backend::begin_tab_focus();
    PageFrame frame{state, ctx, settings_stores(state)};
    draw_title_strip(frame);
    draw_tab_rows(frame);
    draw_body(frame);
    draw_bottom_panel(frame);
    gui_backend::end_tab_focus();
    const ImGuiWindow* focus = GImGui->NavWindow;
    state.settings_page.escape_taken =
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
        (focus && focus != focus->RootWindow && !(focus->Flags & ImGuiWindowFlags_NavFlattened));
    if (leave) request_close(state);
}

} // namespace velmora::gui
