#pragma once
#include <memory>
// Page-private state of the settings page and its mods sub-pages. It lives in AppState for the
// whole run; the page never rebuilds it.
#include <cstdint>
#include <string>
#include <vector>

#include "settings/catalogue.hpp"
#include "settings/documents.hpp"
#include "settings/openmwcfg.hpp"
#include "settings/settings_model.hpp"

namespace velmora::gui {

namespace mods {
struct ModsPagesState;
}

enum class ModsSubTab : std::uint8_t { Installed, Online, GraphicalPacks };

struct SettingsPageState {
    // The title strip is being dragged (read by the frame loop for the pointer freeze).
    bool dragging = false;

    // Filled by init_settings_page (start-up, or the page's first frame at the latest).
    bool initialised = false;

    settings::Tab tab = settings::Tab::Basic;
    settings::GraphicsSubTab graphics_sub_tab = settings::GraphicsSubTab::Basic;
    ModsSubTab mods_sub_tab = ModsSubTab::Installed;

    // Chat keys as edited; they reach tes3mp-client-default.cfg only with a save.
    settings::KeyField say;
    settings::KeyField chat_mode;

    // The mods sub-tabs' state (working mod list, catalogues, installs, pictures), made at their
    // first use; shared_ptr because its type is complete only in the mods pages.
    std::shared_ptr<mods::ModsPagesState> mods;

    // Layout carried between frames: the bottom panel's height sizes the scroll body, and a
    // number field clicked without dragging takes keyboard focus on the next frame.
    float bottom_panel_height = 0;
    const settings::Row* focus_number_field = nullptr;
    // At the end of the last frame a pop-up was open or the focus was inside a list: Escape then
    // closes the pop-up or leaves the list, not the page.
    bool escape_taken = false;
};

} // namespace velmora::gui
