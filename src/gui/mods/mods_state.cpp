#include "gui/mods/mods_state.hpp"

#include <unordered_map>

#include "main/app_state.hpp"

namespace velmora::gui::mods {

namespace {

// Until the settings page's own state carries this record, it is kept beside the AppState it
// belongs to. Only the main thread draws pages, so no lock is needed.
std::unordered_map<const app::AppState*, std::unique_ptr<ModsPagesState>>& states() {
    static std::unordered_map<const app::AppState*, std::unique_ptr<ModsPagesState>> map;
    return map;
}

const ModsPagesState* find_state(const app::AppState& state) {
    auto it = states().find(&state);
    return it == states().end() ? nullptr : it->second.get();
}

} // namespace

ModsPagesState make_mods_pages_state(const settings::OpenMwConfig& config) {
    ModsPagesState s;
    s.list = settings::make_mods_list(config);
    return s;
}

ModsPagesState& mods_state(app::AppState& state) {
    auto& slot = states()[&state];
    if (!slot) slot = std::make_unique<ModsPagesState>(make_mods_pages_state(state.openmw));
    return *slot;
}

void drop_mods_state(const app::AppState& state) {
    states().erase(&state);
}

bool mods_changed(const app::AppState& state) {
    const ModsPagesState* s = find_state(state);
    return s && s->list.list_changed;
}

void apply_mods(app::AppState& state) {
    settings::apply_mods_list(mods_state(state).list, state.openmw);
}

void after_close_or_cancel(app::AppState& state) {
    // A failed write is logged by the writer and leaves folder_changed set: the next close retries.
    (void)settings::save_after_folder_deletion(mods_state(state).list, state.openmw);
}

} // namespace velmora::gui::mods
