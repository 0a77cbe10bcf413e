#include "gui/launch_game.hpp"

#include "appcore/endpoints.hpp"
#include "install/resourcepatcher.hpp"
#include "settings/documents.hpp"
#include "tes3mp/launch.hpp"

namespace velmora::gui {

namespace {

tes3mp::LaunchInput launch_input(const std::optional<network::Api>& status) {
    tes3mp::LaunchInput in;
    if (status) {
        in.plugins = status->plugins;
        in.bsas = status->bsas;
        in.port = status->port;
    }
    in.master_host = endpoints::master_host();
    return in;
}

} // namespace

void launch_game(app::AppState& state) {
    tes3mp::LaunchInput in = launch_input(state.last_status);
    // The file on disk, not the settings page's copy: unsaved edits do not reach the game.
    const settings::ConfigFile launcher_cfg = state.documents.saved_launcher_cfg();
    in.disable_new_music = launcher_cfg.get_bool("Assets", "disable new music", false);
    in.caust_enabled = launcher_cfg.get_bool("Assets", "caust enabled", false);
    if (install::prepare_caustics()) {
        // The old "glow off" folder is gone: the switch now lives in launcher.cfg. A failed write
        // is logged by the writer; this start still hides the glow.
        in.caust_enabled = true;
        const settings::StoredValue caust[] = {{"Assets", "caust enabled", "true"}};
        (void)state.documents.store_launcher_values(caust);
    }

    if (auto started = tes3mp::start_game(in); !started) {
        // start_game has logged the reason.
        state.error_panel_title = std::string(tes3mp::LAUNCH_ERROR_TITLE);
        state.error_panel_message = started.error().detail;
        state.error_shown = true;
        return;
    }
    state.window_commands.push_back(app::WindowCommand::Close);
}

} // namespace velmora::gui
