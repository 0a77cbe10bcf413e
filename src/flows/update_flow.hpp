#pragma once
// What the player sees from start-up until Play: the status request, then a self-update or the game
// update, then ready. The flow owns the request and the update task, their channel ends, and the
// texts of every failure; the main page draws its view and calls its intents.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "appcore/channel.hpp"
#include "appcore/progress.hpp"
#include "appcore/task_runtime.hpp"
#include "flows/texts.hpp"
#include "flows/update_tasks.hpp"
#include "network/master_client.hpp"

namespace velmora::flows {

enum class UpdatePhase : std::uint8_t {
    Connecting, // the status is asked for (also when the answer held no status record)
    Working,    // the checks, the downloads and the unpacking of a self-update or the game update
    Restarting, // a new launcher is in place: the window closes and the new one starts
    Ready,      // Play is offered
    Failed,     // the error texts are set; retry() starts again
};

// A plain picture of the flow for drawing.
struct UpdateView {
    UpdatePhase phase = UpdatePhase::Connecting;
    appcore::Phase work = appcore::Phase::Downloading; // what the progress counts
    std::uint64_t bytes_done = 0;                      // 0 while unpacking
    std::uint64_t bytes_total = 0;                     // 0 while unknown or unpacking
    float percent = 0.0f;
    std::string error_title;
    std::string error_message;
    std::optional<UpdateStep> failed_step; // set with the error texts

    bool failed() const { return phase == UpdatePhase::Failed; }
    bool play_ready() const { return phase == UpdatePhase::Ready; }
    // The progress is drawn until the update ended one way or the other.
    bool in_progress() const { return phase == UpdatePhase::Connecting || phase == UpdatePhase::Working; }
};

// The fixed title and message of a failed step.
ErrorText update_error_text(const UpdateFailure& failure);

struct UpdateSettings {
    std::string platform_key;
    std::string own_executable_name;
    // This run was started by a self-update (or its rollback): it never self-updates again.
    bool started_by_self_update = false;
    // The launcher version that did not start after an earlier self-update, as launcher.cfg says.
    std::optional<std::string> failed_launcher_version;
    // The background work, run on the task runtime; tests put stand-ins here.
    std::function<void(Sender<network::Api>, const CancelToken&)> request_status = network::request_status;
    std::function<void(const UpdateJob&, const Sender<appcore::Progress>&, const Sender<UpdateEvent>&,
                       const CancelToken&)>
        run_update = flows::run_update;
};

class UpdateFlow {
public:
    UpdateFlow(TaskRuntime& runtime, UpdateSettings settings);

    // Wakes an idle frame loop when the status or a task record arrives.
    void set_wake(std::function<void()> wake);
    // Read from launcher.cfg once the documents are loaded, before start().
    void set_failed_launcher_version(std::optional<std::string> version) {
        settings_.failed_launcher_version = std::move(version);
    }

    // Intents. start: the status request, once; later calls do nothing.
    void start();
    // After a failure: the status is asked for again and the update runs again.
    void retry();

    // One frame: takes what arrived without waiting. True when the view changed.
    bool poll();

    const UpdateView& view() const { return view_; }
    // The status record went through the update decision, or the request ended without one: a
    // launcher started by a self-update confirms its start only then.
    bool status_handled() const { return status_handled_; }
    const std::optional<network::Api>& status() const { return status_; }
    bool launcher_update_started() const { return launcher_update_started_; }
    // True once after a self-update swapped the executable in: the caller restarts.
    bool take_restart();

private:
    void request_status();
    void on_status();
    bool self_update_allowed() const;
    void on_event(UpdateEvent event);
    void fail(UpdateFailure failure);

    TaskRuntime& runtime_;
    UpdateSettings settings_;
    std::function<void()> wake_;
    UpdateView view_;
    std::optional<network::Api> status_;
    bool started_ = false;
    bool status_handled_ = false;
    bool writable_checked_ = false;
    bool launcher_update_started_ = false;
    bool restart_pending_ = false;
    std::optional<Receiver<network::Api>> status_rx_;
    std::optional<Receiver<appcore::Progress>> progress_rx_;
    std::optional<Receiver<UpdateEvent>> events_rx_;
};

} // namespace velmora::flows
