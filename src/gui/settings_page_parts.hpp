#pragma once
// Pieces of the settings page shared by its source files: the frame's drawing context, the editor
// of one catalogue row, the small look helpers, and the tab bodies.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>

#include "gui/app_state.hpp"
#include "gui_backend/theme.hpp"
#include "settings/catalogue.hpp"
#include "settings/settings_model.hpp"

namespace velmora::gui::settings_parts {

// What one frame of the page draws with.
struct PageFrame {
    app::AppState& state;
    app::FrameContext& ctx;
    settings::SettingsStores stores;
    // Screen x where the controls of a catalogue page's label-and-control rows start, so they
    // line up in one column; 0 where rows simply follow their labels.
    float control_x = 0;
};

inline constexpr ImU32 RED_TEXT = gui_backend::theme::rgb(240, 0, 0);
inline constexpr float TOPIC_FRAME_MARGIN = 10.0f;
inline constexpr float TOPIC_FRAME_BORDER = 2.0f;

// Free space of `points` between two items, on top of the usual item spacing.
void gap(float points);
void text(std::string_view s);
void red_text(std::string_view s);
void tooltip(std::string_view s);
// A label that shows as selected (a tab or sub-tab); true when clicked.
bool selectable_label(std::string_view label, bool selected);
// A framed button; true when clicked.
bool button(std::string_view label);
// A drop-down showing items[selected]; the index of the item the player picked, the shown one too.
std::optional<std::size_t> choice_list(std::string_view id, std::span<const std::string_view> items,
                                       std::size_t selected);

// Rows go on one line each (label, then editor) or into the cells of the current table row.
enum class RowPlacement { Flow, Grid };
// One catalogue row with the editor of its kind; the caller has settled it and checked that it
// is visible.
void draw_catalogue_row(PageFrame& frame, const settings::Row& row, RowPlacement placement);

// Tab bodies, drawn inside the scroll area.
void draw_catalogue_tab(PageFrame& frame);
void draw_mods_tab(PageFrame& frame);
void draw_debug_tab(PageFrame& frame);
void draw_unsaved_page(PageFrame& frame);

// Opens a folder with the desktop's default handler; failures go to the log.
void open_folder(const std::string& path);
// Opens launcher.log (full path) through the shell's file opener; failures go to the log.
void open_launcher_log(app::AppState& state);

} // namespace velmora::gui::settings_parts
