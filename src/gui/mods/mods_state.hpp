#pragma once
// State of the three mods sub-tabs of the settings page: the working mods list with its drag and
// context menu, the two web catalogues with their installs, and the preview pictures.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "appcore/channel.hpp"
#include "flows/catalogue.hpp"
#include "flows/mod_install_flow.hpp"
#include "flows/mods_list_flow.hpp"
#include "gui_backend/painter.hpp"
#include "settings/mods_list.hpp"

namespace velmora::app {
struct AppState;
}

namespace velmora::gui::mods {

// A row of the installed list being dragged. The drag starts once the pointer has moved past
// ImGui's drag threshold with the button held on a row; until then `armed` only remembers the row.
struct ListDrag {
    std::optional<std::size_t> armed; // row pressed, not yet moved far enough
    std::optional<std::size_t> row;   // row being dragged
    std::size_t drop = 0;             // gap the row would land in (0 = before the first row)
    // Where row 0 was laid out in the last frame and the distance between rows (screen points).
    float origin_x = 0;
    float origin_y = 0;
    float pitch = 0;
};

// One web catalogue page and its install.
template <class Entry> struct CatalogueState {
    flows::CatalogueFlow<Entry> list;
    std::vector<float> cell_heights; // of each grid cell when it was last drawn (-1: never)
    flows::ModInstallFlow install;
};

// A preview picture as the pages draw it: a texture once it arrived, a placeholder until then or
// when it failed.
struct PictureSlot {
    std::optional<gui_backend::TextureId> texture;
    float width = 0;
    float height = 0;
    bool failed = false;
};

struct ModsPagesState {
    ModsPagesState(settings::ModsList& working_list, flows::ModsListFlow& folder_tasks)
        : list(working_list), tasks(folder_tasks) {}
    settings::ModsList& list; // owned by the documents, which write it into openmw.cfg
    // Deletions, rescans and the rows of finished installs: the disk work of the list, on tasks.
    flows::ModsListFlow& tasks;
    ListDrag drag;
    std::optional<std::size_t> menu_row; // the row whose context menu is open

    CatalogueState<flows::ModEntry> online;
    CatalogueState<flows::PackEntry> packs;

    // Made at the first draw of a catalogue page: it needs the task runtime. Pictures are
    // uploaded on the main thread and kept for the run, keyed by address.
    std::unique_ptr<flows::PictureLoader> pictures;
    std::unordered_map<std::string, PictureSlot> picture_slots;

    bool image_shown = false; // online mods: the enlarged picture replaces the page
    std::string image_address;
};

// The pages' state of this AppState (kept in its settings page state), made on first use around
// the documents' working mods list.
ModsPagesState& mods_state(app::AppState& state);
// Forgets it and the working list: the next use starts again from the openmw.cfg model.
void drop_mods_state(app::AppState& state);

// For the settings page: whether the working list differs from the model ("mods list changed").
bool mods_changed(const app::AppState& state);

} // namespace velmora::gui::mods
