/*
 * Draws the graphical packs sub-tab each frame. The page is polled first, then the shared
 * catalogue body draws the pack cells, and a finished install adds its success line below. Each
 * cell's install button hands the pack to the page's install flow.
 */
#include "gui/mods/graphical_packs.hpp"

#include "gui/mods/catalogue_view.hpp"
#include "gui/mods/page_widgets.hpp"
#include "gui_backend/theme.hpp"

namespace velmora::gui::mods {

namespace theme = gui_backend::theme;

namespace {

constexpr std::string_view WAIT_LINE = "Пожалуйста, подождите...";
constexpr std::string_view PROGRESS_LABEL = "Прогресс скачивания/установки пака: ";

void draw_pack_cell(ModsPagesState& s, app::FrameContext& ctx, const flows::PackEntry& pack) {
    if (!pack.image_url.empty()) preview_picture(s.packs.pictures, pack.image_url, PREVIEW_BOX, false);
    theme::push_font_size(TITLE_SIZE);
    text_wrapped(pack.title);
    theme::pop_font_size();
    text_wrapped(pack.description);
    // Whether a pack is installed is asked of the working list by the pack's title, not of the
    // install flow.
    if (settings::pack_installed(s.list, pack.title))
        text_coloured(INSTALLED_TEXT, INSTALLED_COLOUR);
    else if (button(INSTALL_BUTTON))
        s.packs.install.install_pack(ctx.runtime, pack);
    ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight())); // the empty row between entries
}

} // namespace

void draw_graphical_packs(ModsPagesState& s, app::FrameContext& ctx) {
    auto& install = s.packs.install;
    poll_catalogue_page(s, s.packs, ctx);
    draw_catalogue_body(s.packs, ctx, "packs_grid", WAIT_LINE, PROGRESS_LABEL,
                        [&](const flows::PackEntry& pack) { draw_pack_cell(s, ctx, pack); });
    // The body draws no grid unless the install is idle, so this success line stands in place of
    // the list until "Ок" acknowledges it.
    if (install.view().phase == flows::InstallPhase::Done) {
        text_wrapped(install_title_line(install.view(), "' успешно завершена!"));
        if (button(OK_BUTTON)) install.acknowledge_done();
    }
}

} // namespace velmora::gui::mods
