#pragma once
// One catalogue page's install as the mods pages follow it: the task is started here, its records
// are taken without waiting, and the finished install is handed to the working mods list.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "appcore/task_status.hpp"
#include "network/generic_api.hpp"

namespace velmora::gui::mods {

// One catalogue page's install, as the page sees it (main thread only).
struct InstallState {
    bool installing = false;  // the progress view replaces the list
    bool error_shown = false; // the progress view shows the error
    bool done_shown = false;  // the success view replaces the list
    std::string error_title;
    std::string error_message;
    float percent = 0.0f; // last progress, rounded down
    std::string installing_title;
    std::string add_name; // folder name (online mod) or pack title (graphical pack) of this install
    std::vector<std::string> pending_adds; // finished installs not yet in the working list
    std::function<void()> wake;            // given to each install's channel, to wake an idle frame loop
    std::optional<Receiver<TaskStatus>> status;
};

// "Установить": starts the install on the runtime with a channel of its own, so records still
// queued from an earlier install can never show up in this one. False (nothing started) while
// another install of the page is shown.
bool start_mod_install(TaskRuntime& runtime, InstallState& state, const network::ModsApiStruct& mod);
bool start_pack_install(TaskRuntime& runtime, InstallState& state, const network::GpApiStruct& pack);

enum class InstallEvent { None, Progress, Failed, Finished };
// Takes at most one record, without waiting, and updates the state: done ends the install (the
// success view is shown and the add is pending), an error title shows the error, and the percent
// follows every record. On Finished the graphical packs page also calls
// settings::mark_pack_installed with the title.
InstallEvent poll_install(InstallState& state);
// "Ок" under an error, and "Ок" under the success message.
void acknowledge_install_error(InstallState& state);
void acknowledge_install_done(InstallState& state);
// The next finished install to add to the working mods list (enabled), each once; call until empty.
std::optional<std::string> take_pending_add(InstallState& state);

} // namespace velmora::gui::mods
