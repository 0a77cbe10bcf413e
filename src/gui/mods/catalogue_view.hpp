#pragma once
// What the two catalogue sub-tabs ("В сети", "Графические паки") share: the fetch of the list, the
// preview pictures, following an install, the progress and error views, and the hand-over of
// finished installs to the working mods list.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "appcore/channel.hpp"
#include "gui/frame_context.hpp"
#include "gui/mods/mods_state.hpp"
#include "gui/mods/page_widgets.hpp"
#include "gui_backend/theme.hpp"

namespace velmora::gui::mods {

inline constexpr float GRID_CELL_MAX_WIDTH = 878.0f;
inline const ImVec2 PREVIEW_BOX{424.0f, 204.0f};
inline constexpr float TITLE_SIZE = 22.0f;
inline constexpr float SPINNER_SIZE = 50.0f;
inline constexpr std::string_view LOADING_TEXT = "Загрузка данных...";
inline constexpr std::string_view INSTALL_BUTTON = "Установить";
inline constexpr std::string_view INSTALLED_TEXT = "Установлено";
inline constexpr ImU32 INSTALLED_COLOUR = gui_backend::theme::rgb(128, 128, 128);
inline constexpr std::string_view OK_BUTTON = "Ок";
inline constexpr float BUTTON_GAP = 5.0f;
// Textures a catalogue page keeps for pictures not on screen: four of the largest a picture
// becomes (1024 x 1024), a few screens of ordinary previews.
inline constexpr std::size_t PICTURE_TEXTURE_BUDGET = 16u << 20;

// Every frame of a catalogue page, before it draws: the page's picture loader exists (and the
// catalogue and install flows wake the loop), what arrived becomes textures, and textures past the
// budget that were not drawn in the last frame are let go.
void begin_catalogue_frame(ModsPagesState& s, PictureShelf& pictures, app::FrameContext& ctx);

// Finished installs of both pages into the working list, ticked, as a list change (once the
// folder's description was read on a task).
void add_finished_installs(ModsPagesState& s, app::FrameContext& ctx);

// Every frame of a catalogue page, before it draws: the frame begun as above, what its catalogue
// and its install reported taken, and finished installs handed to the working list.
template <class Entry>
void poll_catalogue_page(ModsPagesState& s, CatalogueState<Entry>& page, app::FrameContext& ctx) {
    begin_catalogue_frame(s, page.pictures, ctx);
    page.list.poll();
    page.install.poll();
    add_finished_installs(s, ctx);
}

// A failed fetch: what happened, what to do, and "Повторить" (true when pressed).
bool draw_catalogue_error(const flows::ErrorText& error);

// The catalogue's state below the grid: "Загрузка данных..." while it is fetched (the first draw
// starts the fetch), or why it failed with "Повторить".
template <class Entry> void draw_catalogue_state(CatalogueState<Entry>& page, app::FrameContext& ctx) {
    const flows::CataloguePhase phase = page.list.phase();
    if (phase == flows::CataloguePhase::Failed) {
        if (draw_catalogue_error(page.list.error())) page.list.retry(ctx.runtime);
        return;
    }
    if (phase != flows::CataloguePhase::Loaded) text(LOADING_TEXT);
    page.list.request(ctx.runtime);
}
// The preview picture of an entry fitted into `box` with its aspect kept (a placeholder box while
// it loads or when it failed); pictures are asked for only when their cell is on screen. Returns
// true when the picture was clicked and `clickable` is set.
bool preview_picture(PictureShelf& pictures, const std::string& url, ImVec2 box, bool clickable);

// The grid of entries: only cells that are on screen are drawn; the others take the height they
// had when last drawn.
void draw_grid(const char* id, std::vector<float>& cell_heights, std::size_t count,
               const std::function<void(std::size_t)>& cell);

// While an install is shown: its progress with "Отменить", its cancelled state with "Продолжить",
// or its error with "Повторить" ("Ок" goes back to the list from the last two).
void draw_install_view(flows::ModInstallFlow& install, app::FrameContext& ctx, std::string_view wait_line,
                       std::string_view progress_label);
std::string install_title_line(const flows::InstallView& install, std::string_view tail);

// A catalogue page's body: the grid of its entries while no install is shown, the catalogue's
// state below it, and the install's view. An install a cell starts hides the catalogue's state at
// once, in the same frame.
template <class Entry, class DrawCell>
void draw_catalogue_body(CatalogueState<Entry>& page, app::FrameContext& ctx, const char* grid_id,
                         std::string_view wait_line, std::string_view progress_label, DrawCell draw_cell) {
    auto install_idle = [&] { return page.install.view().phase == flows::InstallPhase::Idle; };
    if (page.list.phase() == flows::CataloguePhase::Loaded && install_idle()) {
        draw_grid(grid_id, page.cell_heights, page.list.entries().size(),
                  [&](std::size_t i) { draw_cell(page.list.entries()[i]); });
    }
    if (install_idle()) draw_catalogue_state(page, ctx);
    draw_install_view(page.install, ctx, wait_line, progress_label);
}

} // namespace velmora::gui::mods
