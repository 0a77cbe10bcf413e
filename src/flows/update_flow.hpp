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
#include "flows/update_progress.hpp"
#include "flows/update_tasks.hpp"
#include "network/master_client.hpp"

namespace velmora::flows {

enum class UpdatePhase : std::uint8_t {
    Connecting, // the status is asked for
    Working,    // the checks, the downloads and the unpacking of a self-update or the game update
    Restarting, // a new launcher is in place: the window closes and the new one starts
    Ready,      // Play is offered
    Failed,     // the error texts are set; retry() starts again
    Paused,     // the player cancelled: what was fetched is kept, resume() goes on from there
};

// A plain picture of the flow for drawing.
struct UpdateView {
    UpdatePhase phase = UpdatePhase::Connecting;
    appcore::Phase work = appcore::Phase::Downloading; // what the progress counts
    std::uint64_t bytes_done = 0;                      // 0 while unpacking
    std::uint64_t bytes_total = 0;                     // 0 while unknown or unpacking
    float percent = 0.0f;
    // The player's lines: what is happening ("Загрузка обновления 2 из 3") and how far it got, how
    // fast and how long it still takes, once that is known.
    std::string status_line;
    std::string detail_line;
    // The badge is drawn once something is counted; until then the status line says it connects.
    bool badge_shown = false;
    // The badge's small line when it does not count bytes (the unpacked entries); none for bytes.
    std::optional<std::string> badge_detail;
    std::string error_title;
    std::string error_message;
    // The step that failed, while failed.
    std::optional<UpdateStep> failed_step;
    bool cancelling = false; // cancel() was called and the task is stopping

    bool failed() const { return phase == UpdatePhase::Failed; }
    bool paused() const { return phase == UpdatePhase::Paused; }
    bool play_ready() const { return phase == UpdatePhase::Ready; }
    // The progress is drawn until the update ended one way or the other.
    bool in_progress() const { return phase == UpdatePhase::Connecting || phase == UpdatePhase::Working; }
    bool can_cancel() const { return phase == UpdatePhase::Working && !cancelling; }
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
    // The time of the progress samples the speed and the time left are measured with.
    std::function<SteadyClock::time_point()> clock = [] { return SteadyClock::now(); };
};

class UpdateFlow {
public:
    UpdateFlow(TaskRuntime& runtime, UpdateSettings settings);
    UpdateFlow(const UpdateFlow&) = delete;
    UpdateFlow& operator=(const UpdateFlow&) = delete;
    // A running update task is told to stop: the state goes before the runtime at shutdown.
    ~UpdateFlow();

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
    // While working: the task stops at once (a transfer aborts, an unpacking finishes its entry) and
    // the flow pauses; the partial download stays for resume().
    void cancel();
    // After a cancel: the update runs again and the download goes on where it stopped.
    void resume();

    // One frame: takes what arrived without waiting. True when the view changed.
    bool poll();

    const UpdateView& view() const { return view_; }
    // start() was called: the status request is on its way.
    bool started() const { return started_; }
    // The status record went through the update decision, or the request ended without one.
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
    void restart_from_status();
    void on_progress(const appcore::Progress& p);
    // The measured progress into the player's lines; true when a line changed.
    bool refresh_lines();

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
    bool self_update_running_ = false;
    bool counted_ = false; // a progress record arrived for the current transfer or unpacking
    unsigned patch_ = 0, patches_ = 0;
    RateMeter rate_;
    std::optional<SteadyClock::time_point> last_record_;
    appcore::Progress last_;
    CancelToken task_cancel_;
    std::optional<Receiver<network::Api>> status_rx_;
    std::optional<Receiver<appcore::Progress>> progress_rx_;
    std::optional<Receiver<UpdateEvent>> events_rx_;
};

} // namespace velmora::flows
