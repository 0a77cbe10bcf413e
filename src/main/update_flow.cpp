#include "main/update_flow.hpp"

#include "appcore/log.hpp"
#include "install/check_game.hpp"
#include "install/self_update.hpp"
#include "install/updater.hpp"
#include "network/download.hpp"
#include "network/launcher_version.hpp"
#include "platform/platform_key.hpp"

namespace velmora::app {

namespace {
constexpr std::string_view LOG_TARGET = "launcher::main";

// A newer launcher is installed unless this run was started by a self-update (a server that
// announces a version it does not serve would otherwise cause a loop) or that version already failed
// to start once.
bool self_update_allowed(const AppState& state, const network::Api& api) {
    const std::string version = api.launcher_version.value_or("");
    const auto failed = install::failed_launcher_version(state.documents.launcher_cfg);
    if (failed && network::same_launcher_version(*failed, version)) {
        log::warn(LOG_TARGET,
                  "Launcher {} did not start after an earlier self-update; it is not installed again",
                  version);
        return false;
    }
    if (state.started_by_self_update) {
        log::warn(LOG_TARGET,
                  "The server announces launcher {}, but this launcher was just installed by a "
                  "self-update: no second update in this run",
                  version);
        return false;
    }
    return true;
}

void on_status(AppState& state, TaskRuntime& runtime, const std::string& own_executable_name) {
    const network::Api& api = *state.last_status;
    if (api.error_state) return; // the error panel reports it
    // Said once, before any update writes: a folder the launcher cannot write fails every later step.
    if (!state.update_check_done) {
        if (auto unwritable = install::check_install_writable()) {
            state.task_status = *unwritable;
            state.update_check_done = true;
            return;
        }
    }
    if (network::launcher_update_needed(api) && self_update_allowed(state, api)) {
        state.launcher_update_started = true;
        runtime.spawn([tx = state.task_tx, host = install::launcher_update_host(api),
                       version = api.launcher_version.value_or(""),
                       name = own_executable_name](const CancelToken& cancel) {
            install::update_launcher(tx, host, version, name, cancel);
        });
        return;
    }
    if (state.update_check_done) return;
    if (install::game_files_missing()) {
        log::error(LOG_TARGET, "Updating error: ");
        state.task_status.done = true;
        state.task_status.error_title = "Ошибка игровых файлов";
        state.task_status.error_message = "Некоторые игровые файлы не найдены!\nПереустановите игру.";
        state.update_check_done = true;
        return;
    }
    auto plan = install::plan_game_update(api, platform::platform_key());
    state.update_check_done = true;
    if (!plan) {
        state.task_status = plan.error();
        return;
    }
    runtime.spawn([tx = state.task_tx, urls = std::move(*plan)](const CancelToken& cancel) mutable {
        install::update_game(tx, std::move(urls), cancel);
    });
}
} // namespace

bool drive_update_flow(AppState& state, TaskRuntime& runtime, const std::string& own_executable_name) {
    if (state.task_status.done) return false;
    if (!state.status_requested) {
        state.status_requested = true;
        runtime.spawn([tx = std::move(state.status_tx)](const CancelToken& cancel) {
            network::request_status(tx, cancel);
        });
    }
    bool changed = false;
    if (auto api = state.status_rx.try_recv()) {
        state.last_status = std::move(*api);
        on_status(state, runtime, own_executable_name);
        state.status_handled = true;
        changed = true;
    } else if (!state.status_handled && state.status_rx.is_closed()) {
        state.status_handled = true; // the answer was no status record
        changed = true;
    }
    // Records are complete snapshots and a download sends one per chunk: keep only the newest, so
    // the page never trails the real work.
    if (!state.task_status.done) {
        if (auto record = state.task_rx.try_recv_latest()) {
            state.task_status = *record;
            changed = true;
        }
    }
    return changed;
}

void feed_error_panel(AppState& state, const std::function<void()>& restart) {
    if (state.last_status && state.last_status->error_state) {
        state.error_panel_title = network::NETWORK_ERROR_TITLE;
        state.error_panel_message = "Невозможно подключиться к серверу обновлений.";
        state.error_shown = true;
    }
    if (state.task_status.error_message) {
        if (state.task_status.error_title)
            state.error_panel_title = std::string(*state.task_status.error_title);
        state.error_panel_message = std::string(*state.task_status.error_message);
        state.error_shown = true;
    } else if (state.task_status.done && state.task_status.success) {
        if (restart) restart();
        state.task_status.success = false; // restart once
        state.window_commands.push_back(WindowCommand::Close);
    }
}

} // namespace velmora::app
