/*
 * Follows one catalogue page's install from the main thread. A start spawns the install task with
 * a fresh status channel, and each poll maps at most one record onto the page's flags. The
 * acknowledge calls clear the views so that a new install may start. Finished installs queue their
 * names, which are taken one at a time.
 */
#include "gui/mods/install_state.hpp"

#include <cmath>

#include "install/mod_install.hpp"

namespace velmora::gui::mods {

namespace {

Sender<TaskStatus> begin_install(InstallState& state, std::string title, std::string add_name) {
    auto [tx, rx] = make_channel<TaskStatus>();
    if (state.wake) rx.set_wake(state.wake);
    state.status.emplace(std::move(rx)); // the earlier install's channel, and what it still held, goes
    state.installing = true;
    state.error_shown = false;
    state.done_shown = false;
    state.error_title.clear();
    state.error_message.clear();
    state.percent = 0.0f;
    state.installing_title = std::move(title);
    state.add_name = std::move(add_name);
    return tx;
}

} // namespace

bool start_mod_install(TaskRuntime& runtime, InstallState& state, const network::ModsApiStruct& mod) {
    // Refused while installing is set, which stays set after an error until that error is
    // acknowledged, or while the success view waits for "Ок".
    if (state.installing || state.done_shown) return false;
    // An online mod is added under a folder name derived from its address, while a pack is added
    // under its title.
    auto sender = begin_install(state, mod.title, install::online_mod_folder_name(mod.url));
    runtime.spawn([url = mod.url, sender = std::move(sender)](const CancelToken& cancel) {
        install::install_mod(url, sender, cancel);
    });
    return true;
}

bool start_pack_install(TaskRuntime& runtime, InstallState& state, const network::GpApiStruct& pack) {
    if (state.installing || state.done_shown) return false;
    auto sender = begin_install(state, pack.title, pack.title);
    runtime.spawn([pack, sender = std::move(sender)](const CancelToken& cancel) {
        install::install_pack(pack, sender, cancel);
    });
    return true;
}

InstallEvent poll_install(InstallState& state) {
    if (!state.status) return InstallEvent::None;
    auto record = state.status->try_recv();
    if (!record) return InstallEvent::None;
    auto event = InstallEvent::Progress;
    if (record->done) {
        state.installing = false;
        state.pending_adds.push_back(state.add_name);
        state.done_shown = true;
        event = InstallEvent::Finished;
    }
    // Every record, done or not, sets the percent, floored so that 99.7 shows as 99.
    state.percent = std::floor(record->percent);
    if (record->error_title) {
        state.error_shown = true;
        state.error_title = std::string(*record->error_title);
        state.error_message = std::string(record->error_message.value_or(std::string_view{}));
        // An error record overrides Progress or Finished as the returned event, but a done record
        // has already queued its add.
        event = InstallEvent::Failed;
    }
    return event;
}

void acknowledge_install_error(InstallState& state) {
    state.installing = false;
    state.error_shown = false;
}

void acknowledge_install_done(InstallState& state) {
    state.done_shown = false;
}

std::optional<std::string> take_pending_add(InstallState& state) {
    if (state.pending_adds.empty()) return std::nullopt;
    std::string name = std::move(state.pending_adds.front());
    // Names are taken from the front, so they come out in the order the installs finished.
    state.pending_adds.erase(state.pending_adds.begin());
    return name;
}

} // namespace velmora::gui::mods
