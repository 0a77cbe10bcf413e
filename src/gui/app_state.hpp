#pragma once
// The one application state: owned by the entry function, touched only by the main thread, lent
// to the pages once per frame. Background tasks never see it; they talk through the channels.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appcore/audiomanager.hpp"
#include "appcore/channel.hpp"
#include "install/resourcepatcher.hpp"
#include "appcore/sysinfo.hpp"
#include "appcore/task_runtime.hpp"
#include "appcore/task_status.hpp"
#include "gui/main_page_state.hpp"
#include "gui/settings_page_state.hpp"
#include "gui_backend/input.hpp"
#include "gui_backend/textures.hpp"
#include "network/master_client.hpp"
#include "settings/documents.hpp"

namespace velmora::app {

enum class WindowCommand { StartDrag, Close };

struct AppState {
    AppState(std::pair<Sender<network::Api>, Receiver<network::Api>> status,
             std::pair<Sender<TaskStatus>, Receiver<TaskStatus>> tasks,
             Sender<appcore::AudioCommand> audio_tx)
        : status_tx(std::move(status.first)), status_rx(std::move(status.second)),
          task_tx(std::move(tasks.first)), task_rx(std::move(tasks.second)), audio(std::move(audio_tx)) {}

    // launcher.cfg, settings.cfg, the client's cfg, openmw.cfg and the mods working list: read
    // and written only through their owner.
    settings::Documents documents;
    // The display names of the installed graphical packs.
    std::vector<std::string> graphical_packs;

    appcore::SystemInfo system_info;
    std::vector<std::string> resolutions; // "1920x1080", largest first
    std::size_t resolution_index = 0;
    std::string key_say = "Y";
    std::string key_chat_mode = "F2";
    install::FontSettings font_settings;
    unsigned refresh_rate = 0;

    // Update flow.
    std::optional<network::Api> last_status;
    TaskStatus task_status;
    bool launcher_update_started = false;
    bool started_by_self_update = false; // this run never self-updates again
    bool update_check_done = false;
    bool status_requested = false;
    // The status record went through the update decision, or the request ended without one: a
    // launcher started by a self-update confirms its start only then.
    bool status_handled = false;
    // Given to the one status request, so that the channel closes when the request ends.
    Sender<network::Api> status_tx;
    Receiver<network::Api> status_rx;
    Sender<TaskStatus> task_tx;
    Receiver<TaskStatus> task_rx;

    // Sound.
    Sender<appcore::AudioCommand> audio;
    float volume = 0.5f;
    bool muted = false;

    // Error panel of the main page.
    std::string error_panel_title;
    std::string error_panel_message;
    bool error_shown = false;

    bool settings_open = false;
    bool settings_close_requested = false;

    // Commands the pages issued for the window this frame; the frame loop executes and clears them.
    std::vector<WindowCommand> window_commands;

    // Page-private state.
    gui::MainPageState main_page;
    gui::SettingsPageState settings_page;
};

// What a page may use besides the state: the task runtime to spawn work, the texture sink, the
// translated input of this frame, and the waker that makes an idle loop draw again.
struct FrameContext {
    TaskRuntime& runtime;
    gui_backend::TextureSink& textures;
    const gui_backend::InputState& input;
    std::function<void()> wake;
};

} // namespace velmora::app
