// The bodies of the settings page's tabs: the catalogue pages, the mods pages, the machine's
// description and the unsaved-changes question.
#include <algorithm>
#include <string_view>

#include <imgui.h>

#include "appcore/log.hpp"
#include "appcore/paths.hpp"
#include "appcore/sysinfo.hpp"
#include "flows/settings_labels.hpp"
#include "gui/client_check_panel.hpp"
#include "gui/mods/graphical_packs.hpp"
#include "gui/mods/network.hpp"
#include "gui/mods/page.hpp"
#include "gui/settings_page.hpp"
#include "gui/settings_page_parts.hpp"

namespace velmora::gui::settings_parts {

namespace theme = gui_backend::theme;
using settings::EditorKind;
using settings::Row;
using settings::Tab;

namespace {

constexpr std::string_view LOG_TARGET = "launcher::gui::settings_page";
constexpr float DEBUG_GAP = 10.0f;
constexpr float UNSAVED_GAP = 5.0f;
constexpr float TOPIC_FRAME_GAP = 5.0f;
constexpr std::string_view OPEN_LOG_BUTTON = "Открыть журнал";

bool on_page(const SettingsPageState& page, const Row& row) {
    if (row.tab != page.tab) return false;
    return row.tab != Tab::Graphics || row.sub_tab == page.graphics_sub_tab;
}

// The two topic colour rows sit in a frame while alternative topic colours are on.
class TopicFrame {
public:
    void enter() {
        if (open_) return;
        start_ = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(start_.x + TOPIC_FRAME_MARGIN, start_.y + TOPIC_FRAME_MARGIN));
        ImGui::BeginGroup();
        open_ = true;
    }
    void leave() {
        if (!open_) return;
        ImGui::EndGroup();
        const ImVec2 inner = ImGui::GetItemRectMax();
        const ImVec2 end(inner.x + TOPIC_FRAME_MARGIN, inner.y + TOPIC_FRAME_MARGIN);
        const float half = TOPIC_FRAME_BORDER * 0.5f;
        ImGui::GetWindowDrawList()->AddRect(ImVec2(start_.x + half, start_.y + half),
                                            ImVec2(end.x - half, end.y - half), theme::STROKE_COLOUR, 0.0f, 0,
                                            TOPIC_FRAME_BORDER);
        ImGui::SetCursorScreenPos(ImVec2(start_.x, end.y));
        ImGui::Dummy(ImVec2(end.x - start_.x, 0.0f));
        gap(TOPIC_FRAME_GAP);
        open_ = false;
    }

private:
    ImVec2 start_;
    bool open_ = false;
};

// The performance page lays its rows out as a grid; its notice and button run across the page
// below it, where a grid cell would widen the first column past the window.
class PerformanceGrid {
public:
    explicit PerformanceGrid(bool wanted) : wanted_(wanted) {}
    ~PerformanceGrid() { close(); }
    static bool belongs(const Row& row) {
        return row.editor != EditorKind::Button && (row.editor != EditorKind::Text || row.same_grid_row);
    }
    // Where `row` goes; nothing when it belongs in a grid that is clipped away.
    std::optional<RowPlacement> place(const Row& row) {
        if (!wanted_ || !belongs(row)) {
            close();
            return RowPlacement::Flow;
        }
        if (!open_ && !tried_) {
            tried_ = true;
            open_ = ImGui::BeginTable("grid_performance", 3,
                                      ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings);
        }
        if (!open_) return std::nullopt;
        return RowPlacement::Grid;
    }
    void close() {
        if (open_) ImGui::EndTable();
        open_ = false;
    }

private:
    bool wanted_;
    bool open_ = false;
    bool tried_ = false;
};

constexpr float CONTROL_COLUMN_GAP = 10.0f;

// The label of a row whose control follows it on the same line, if the row has one.
std::string_view label_before_control(const Row& row) {
    switch (row.editor) {
    case EditorKind::NumberField:
    case EditorKind::ChoiceList:
    case EditorKind::Colour:
    case EditorKind::KeyField:
    case EditorKind::Resolution:
        return flows::row_text(row).label;
    case EditorKind::Fonts:
        return flows::row_text(row).label2;
    default:
        return {};
    }
}

// One column for the controls of the page, past its widest label. Hidden rows count too, so the
// column stays put when a switch shows or hides a row.
float control_column(const SettingsPageState& page) {
    float widest = 0.0f;
    for (const Row& row : settings::catalogue()) {
        if (!on_page(page, row) || row.same_grid_row) continue;
        if (page.tab == Tab::Performance && PerformanceGrid::belongs(row)) continue;
        const std::string_view label = label_before_control(row);
        if (label.empty()) continue;
        const float indent =
            row.visible == settings::Visibility::TopicColoursEnabled ? TOPIC_FRAME_MARGIN : 0.0f;
        widest = std::max(widest, indent + ImGui::CalcTextSize(label.data(), label.data() + label.size()).x);
    }
    return widest > 0 ? ImGui::GetCursorScreenPos().x + widest + CONTROL_COLUMN_GAP : 0.0f;
}

} // namespace

void draw_catalogue_tab(PageFrame& frame) {
    const SettingsPageState& page = frame.state.settings_page;
    frame.control_x = control_column(page);
    TopicFrame topic;
    PerformanceGrid grid(page.tab == Tab::Performance);
    for (const Row& row : settings::catalogue()) {
        if (!on_page(page, row)) continue;
        // Drawing a row may store by itself (distant terrain, out-of-range numbers): hidden rows too.
        settings::settle_row(frame.stores, row);
        if (!settings::row_visible(frame.stores, row)) continue;
        if (row.visible == settings::Visibility::TopicColoursEnabled)
            topic.enter();
        else
            topic.leave();
        if (auto placement = grid.place(row)) draw_catalogue_row(frame, row, *placement);
    }
    topic.leave();
}

void draw_mods_tab(PageFrame& frame) {
    switch (frame.state.settings_page.mods_sub_tab) {
    case ModsSubTab::Installed:
        mods::draw_installed_mods(mods::mods_state(frame.state), frame.ctx);
        break;
    case ModsSubTab::Online:
        mods::draw_online_mods(mods::mods_state(frame.state), frame.ctx);
        break;
    case ModsSubTab::GraphicalPacks:
        mods::draw_graphical_packs(mods::mods_state(frame.state), frame.ctx);
        break;
    }
}

void draw_debug_tab(PageFrame& frame) {
    const appcore::SystemInfo& info = frame.state.system_info;
    const std::pair<const char*, const std::string*> lines[] = {
        {"OS:", &info.os},   {"OS Version:", &info.os_version},
        {"CPU:", &info.cpu}, {"Memory:", &info.memory},
        {"GPU:", &info.gpu},
    };
    if (ImGui::BeginTable("debug_information", 2,
                          ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings)) {
        for (const auto& [label, value] : lines) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(label);
            ImGui::TableNextColumn();
            text(*value);
        }
        ImGui::EndTable();
    }
    gap(DEBUG_GAP);
    if (button("Скопировать")) ImGui::SetClipboardText(appcore::system_info_text(info).c_str());
    gap(DEBUG_GAP);
    if (button("Папка настроек OpenMW")) open_folder(appcore::paths::user_config_dir());
    ImGui::SameLine();
    if (button(OPEN_LOG_BUTTON)) open_launcher_log(frame.state);
    draw_client_check_panel(frame.state, frame.ctx);
}

void open_launcher_log(app::AppState& state) {
    const std::string path = appcore::paths::launcher_log_path();
    if (auto r = state.shell.open_file(path); !r)
        appcore::log::error(LOG_TARGET, "Unable to open the log '{}': {}", path, r.error().detail);
}

void draw_unsaved_page(PageFrame& frame) {
    text("Есть несохранённые настройки. Сохранить?");
    gap(UNSAVED_GAP);
    if (button("Сохранить")) apply_settings(frame.state);
    ImGui::SameLine(0.0f, UNSAVED_GAP);
    if (button("Отменить")) discard_and_close(frame.state);
}

void open_folder(const std::string& path) {
    if (path.empty()) {
        appcore::log::error(LOG_TARGET, "Unable to open folder: the user's Documents folder is unknown");
        return;
    }
    if (auto r = appcore::paths::open_path(path); !r)
        appcore::log::error(LOG_TARGET, "Unable to open folder '{}': {}", path, r.error().detail);
}

} // namespace velmora::gui::settings_parts
