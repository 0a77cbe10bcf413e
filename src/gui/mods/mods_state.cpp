/*
 * Keeps the mods pages' state in the app state and releases their pictures. The state is made
 * lazily around the documents' mods list. A catalogue page's picture textures are freed in any
 * frame in which that page was not drawn.
 */
#include "gui/mods/mods_state.hpp"

#include <imgui.h>

#include "gui/app_state.hpp"

namespace velmora::gui::mods {

ModsPagesState& mods_state(app::AppState& state) {
    auto& slot = state.settings_page.mods;
    if (!slot) slot = std::make_shared<ModsPagesState>(state.documents.mods_list(), state.mods_folder);
    return *slot;
}

void drop_mods_state(app::AppState& state) {
    state.settings_page.mods.reset();
    state.documents.drop_mods_list();
}

void release_pictures(PictureShelf& shelf, gui_backend::TextureSink& textures) {
    shelf.loader.reset();
    for (auto& [url, slot] : shelf.slots)
        if (slot.texture) textures.free_texture(*slot.texture);
    shelf.slots.clear();
    shelf.texture_bytes = 0;
}

void release_closed_pages(app::AppState& state, gui_backend::TextureSink& textures) {
    const auto& pages = state.settings_page.mods;
    if (!pages) return;
    const int frame = ImGui::GetFrameCount();
    for (PictureShelf* shelf : {&pages->online.pictures, &pages->packs.pictures})
        if (shelf->drawn_frame != frame && (shelf->loader || !shelf->slots.empty()))
            release_pictures(*shelf, textures);
}

bool mods_changed(const app::AppState& state) {
    const settings::ModsList* list = state.documents.existing_mods_list();
    return list && list->list_changed;
}

} // namespace velmora::gui::mods
