#pragma once
// The application state: owned by the entry function, touched only by the main thread, lent to the
// pages once per frame. It is the shell, the flows (each the owner of one thing the player does,
// with its tasks' channel ends), the documents, and the pages' own state. Background tasks never
// see it; they talk to the flows through channels.
#include <functional>
#include <string>
#include <vector>

#include "appcore/sysinfo.hpp"
#include "appcore/task_runtime.hpp"
#include "flows/client_repair_flow.hpp"
#include "flows/launch_flow.hpp"
#include "flows/mods_list_flow.hpp"
#include "flows/settings_save_flow.hpp"
#include "flows/update_flow.hpp"
#include "gui/frame_context.hpp"
#include "gui/main_page_state.hpp"
#include "gui/settings_page_state.hpp"
#include "gui/shell_state.hpp"
#include "settings/documents.hpp"

namespace velmora::app {

struct AppState {
    AppState(TaskRuntime& runtime, flows::UpdateSettings update_settings, Sender<appcore::AudioCommand> audio)
        : shell(std::move(audio)), update(runtime, std::move(update_settings)), settings_save(runtime) {}

    ShellState shell;

    flows::UpdateFlow update;
    flows::LaunchFlow launch;
    flows::SettingsSaveFlow settings_save;
    flows::ClientRepairFlow client_check;
    flows::ModsListFlow mods_folder; // the mods page's work on MODS

    // launcher.cfg, settings.cfg, the client's cfg, openmw.cfg and the mods working list: read
    // and written only through their owner.
    settings::Documents documents;

    appcore::SystemInfo system_info;
    std::vector<std::string> resolutions; // "1920x1080", largest first
    std::size_t resolution_index = 0;
    unsigned refresh_rate = 0;

    // Page-private state.
    gui::MainPageState main_page;
    gui::SettingsPageState settings_page;
};

} // namespace velmora::app
