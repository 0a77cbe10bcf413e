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
#include "gui_backend/textures.hpp"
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

// A preview picture as the pages draw it: a texture once it arrived, a placeholder until then or
// when it failed.
struct PictureSlot {
    std::optional<gui_backend::TextureId> texture;
    float width = 0;
    float height = 0;
    bool failed = false;
    std::size_t bytes = 0; // of its texture
    int drawn_frame = 0;   // ImGui frame it was last drawn in (or arrived in)
};

// The preview pictures of one catalogue page. They live while the page is shown: the loader is
// made when the page is drawn, and when a frame goes by without the page the loader (with the
// fetches it still runs) and every texture go. While it is shown, textures of pictures not drawn
// lately go once they add up past a budget, and come back when their cell is on screen again.
struct PictureShelf {
    std::unique_ptr<flows::PictureLoader> loader;
    std::unordered_map<std::string, PictureSlot> slots; // keyed by address
    std::size_t texture_bytes = 0;
    int drawn_frame = -1; // ImGui frame the page was last drawn in
};

// One web catalogue page, its pictures and its install.
template <class Entry> struct CatalogueState {
    flows::CatalogueFlow<Entry> list;
    PictureShelf pictures;
    std::vector<float> cell_heights; // of each grid cell when it was last drawn (-1: never)
    flows::ModInstallFlow install;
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

    bool wakes_set = false; // the catalogue and install flows wake an idle frame loop

    bool image_shown = false; // online mods: the enlarged picture replaces the page
    std::string image_address;
};

// The pages' state of this AppState (kept in its settings page state), made on first use around
// the documents' working mods list.
ModsPagesState& mods_state(app::AppState& state);
// Forgets it and the working list: the next use starts again from the openmw.cfg model.
void drop_mods_state(app::AppState& state);

// Frees the page's picture textures and drops its loader; the next draw of the page fetches again.
void release_pictures(PictureShelf& shelf, gui_backend::TextureSink& textures);
// After the pages of a frame were drawn: a catalogue page that was not drawn in it was closed (another
// sub-tab or tab, or the settings page closed), and its pictures are released.
void release_closed_pages(app::AppState& state, gui_backend::TextureSink& textures);

// For the settings page: whether the working list differs from the model ("mods list changed").
bool mods_changed(const app::AppState& state);

} // namespace velmora::gui::mods
