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

namespace velmora::gui::mods {

inline constexpr float GRID_CELL_MAX_WIDTH = 878.0f;
inline const ImVec2 PREVIEW_BOX{424.0f, 204.0f};
inline constexpr float TITLE_SIZE = 22.0f;
inline constexpr float SPINNER_SIZE = 50.0f;
inline constexpr std::string_view LOADING_TEXT = "Загрузка данных...";
inline constexpr std::string_view INSTALL_BUTTON = "Установить";
inline constexpr std::string_view INSTALLED_TEXT = "Установлено";
inline constexpr std::string_view OK_BUTTON = "Ок";

// Every frame of a catalogue page, before it draws: the picture loader exists (and the install
// flows wake the loop) and hands over what arrived.
void begin_catalogue_frame(ModsPagesState& s, app::FrameContext& ctx);

// Finished installs of both pages into the working list, ticked, as a list change.
void add_finished_installs(ModsPagesState& s);

// The catalogue list, once: the fetch is spawned on the first draw and its one list taken when it
// has arrived, without waiting.
template <class Entry> void start_fetch(CatalogueState<Entry>& page, app::FrameContext& ctx) {
    auto [tx, rx] = make_channel<std::vector<Entry>>();
    if (ctx.wake) rx.set_wake(ctx.wake);
    page.receiver.emplace(std::move(rx));
    ctx.runtime.spawn(
        [tx = std::move(tx)](const CancelToken& cancel) { flows::fetch_catalogue(std::move(tx), cancel); });
    page.requested = true;
}

template <class Entry> void take_catalogue(CatalogueState<Entry>& page) {
    if (page.loaded || !page.receiver) return;
    if (auto list = page.receiver->try_recv()) {
        page.catalogue = std::move(*list);
        page.cell_heights.assign(page.catalogue.size(), -1.0f);
        page.loaded = true;
        page.receiver.reset();
    }
}

// The preview picture of an entry fitted into `box` with its aspect kept (a placeholder box while
// it loads or when it failed); pictures are asked for only when their cell is on screen. Returns
// true when the picture was clicked and `clickable` is set.
bool preview_picture(ModsPagesState& s, const std::string& url, ImVec2 box, bool clickable);

// The grid of entries: only cells that are on screen are drawn; the others take the height they
// had when last drawn.
void draw_grid(const char* id, std::vector<float>& cell_heights, std::size_t count,
               const std::function<void(std::size_t)>& cell);

// While an install runs: its error ("Ок" clears it) when it failed, else its progress.
void draw_install_view(flows::ModInstallFlow& install, app::FrameContext& ctx, std::string_view wait_line,
                       std::string_view progress_label);
std::string install_title_line(const flows::InstallView& install, std::string_view tail);

} // namespace velmora::gui::mods
