#include "gui/mods/mods_state.hpp"

#include "main/app_state.hpp"

namespace velmora::gui::mods {

ModsPagesState make_mods_pages_state(const settings::OpenMwConfig& config) {
    ModsPagesState s;
    s.list = settings::make_mods_list(config);
    return s;
}

ModsPagesState& mods_state(app::AppState& state) {
    auto& slot = state.settings_page.mods;
    if (!slot) slot = std::make_shared<ModsPagesState>(make_mods_pages_state(state.openmw));
    return *slot;
}

void drop_mods_state(app::AppState& state) { state.settings_page.mods.reset(); }

bool mods_changed(const app::AppState& state) {
    const auto& s = state.settings_page.mods;
    return s && s->list.list_changed;
}

bool mods_folder_changed(const app::AppState& state) {
    const auto& s = state.settings_page.mods;
    return s && s->list.folder_changed;
}

void apply_mods(app::AppState& state) {
    settings::apply_mods_list(mods_state(state).list, state.openmw);
}

void after_close_or_cancel(app::AppState& state) {
    // A failed write is logged by the writer and leaves folder_changed set: the next close retries.
    (void)settings::save_after_folder_deletion(mods_state(state).list, state.openmw);
}

} // namespace velmora::gui::mods
