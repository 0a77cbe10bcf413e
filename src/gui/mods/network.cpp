/*
 * Draws the online mods sub-tab. After polling, either the enlarged picture takes the whole page,
 * or the shared catalogue body draws the mod cells with a success view under it once an install is
 * done. Clicking a cell's preview switches to the enlarged view, and clicking the enlarged picture
 * switches back.
 */
#include "gui/mods/network.hpp"

#include <algorithm>

#include "gui/mods/catalogue_view.hpp"
#include "gui/mods/page_widgets.hpp"
#include "gui_backend/theme.hpp"

namespace velmora::gui::mods {

namespace theme = gui_backend::theme;

namespace {

constexpr std::string_view WAIT_LINE =
    "Будет скачано и распаковано несколько файлов. Пожалуйста, подождите...";
constexpr std::string_view PROGRESS_LABEL = "Прогресс скачивания/установки файла: ";

// The picture alone, as large as the page allows; a click anywhere on it goes back to the list.
void draw_enlarged_picture(ModsPagesState& s) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // At least one point each way, since ImGui does not allow a zero-sized invisible button.
    const ImVec2 space(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
    auto& slots = s.online.pictures.slots;
    const auto it = slots.find(s.image_address);
    // Until the texture exists, the placeholder is the preview box, shrunk to the space where that
    // is smaller.
    ImVec2 size(std::min(PREVIEW_BOX.x, space.x), std::min(PREVIEW_BOX.y, space.y));
    const bool loaded = it != slots.end() && it->second.texture;
    // Marking the picture as drawn keeps the budget sweep from letting its texture go while it is
    // shown.
    if (loaded) it->second.drawn_frame = ImGui::GetFrameCount();
    if (loaded) {
        // Fits the picture inside the space with its aspect kept: 1024 x 512 in an 800 x 600 space
        // gives scale min(0.78, 1.17) = 0.78, drawn as 800 x 400.
        const float scale = std::min(space.x / it->second.width, space.y / it->second.height);
        size = ImVec2(std::max(1.0f, std::floor(it->second.width * scale)),
                      std::max(1.0f, std::floor(it->second.height * scale)));
    }
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("enlarged_picture", size)) s.image_shown = false;
    note_item("enlarged_picture");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    if (loaded)
        dl->AddImage(gui_backend::to_imgui(*it->second.texture), pos, end);
    else
        dl->AddRect(pos, end, theme::NONINTERACTIVE_STROKE_COLOUR);
}

void draw_mod_cell(ModsPagesState& s, app::FrameContext& ctx, const flows::ModEntry& mod) {
    // Only this page's previews are clickable; the address is kept so that the enlarged view finds
    // the same slot.
    if (!mod.image_url.empty() && preview_picture(s.online.pictures, mod.image_url, PREVIEW_BOX, true)) {
        s.image_address = mod.image_url;
        s.image_shown = true;
    }
    theme::push_font_size(TITLE_SIZE);
    text_wrapped(mod.title);
    theme::pop_font_size();
    text_wrapped("Автор: " + mod.author);
    if (!mod.porting.empty()) text_wrapped("Портирование: " + mod.porting);
    text_wrapped(mod.description);
    if (flows::mod_installed(mod))
        text_coloured(INSTALLED_TEXT, INSTALLED_COLOUR);
    else if (button(INSTALL_BUTTON))
        s.online.install.install_mod(ctx.runtime, mod);
    ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight())); // the empty row between entries
}

// The note follows the row as it is now: the install ticks it, and the player may untick it on the
// installed-mods sub-tab before coming back here.
bool mod_enabled(const settings::ModsList& list, const std::string& folder) {
    return std::any_of(list.entries.begin(), list.entries.end(), [&](const settings::ModEntry& e) {
        // Pack rows are skipped, and the folder is matched against the row's display name.
        return !e.is_pack && e.display_name == folder && e.enabled;
    });
}

void draw_success(ModsPagesState& s) {
    flows::ModInstallFlow& install = s.online.install;
    text_wrapped(install_title_line(install.view(), "' успешно завершена!"));
    text_wrapped(flows::install_done_note(mod_enabled(s.list, install.view().added)));
    if (button(OK_BUTTON)) install.acknowledge_done();
}

} // namespace

void draw_online_mods(ModsPagesState& s, app::FrameContext& ctx) {
    poll_catalogue_page(s, s.online, ctx);
    if (s.image_shown) {
        draw_enlarged_picture(s);
        return;
    }
    draw_catalogue_body(s.online, ctx, "mods_grid", WAIT_LINE, PROGRESS_LABEL,
                        [&](const flows::ModEntry& mod) { draw_mod_cell(s, ctx, mod); });
    // The success view is drawn here rather than by the body, because its note needs the working
    // list.
    if (s.online.install.view().phase == flows::InstallPhase::Done) draw_success(s);
}

} // namespace velmora::gui::mods
