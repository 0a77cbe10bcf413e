#include "gui/mods/mods_state.hpp"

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

bool mods_changed(const app::AppState& state) {
    const settings::ModsList* list = state.documents.existing_mods_list();
    return list && list->list_changed;
}

} // namespace velmora::gui::mods
