/*
 * Drives the update screen: a status request, then one update task, then the lines and error texts
 * shown to the player. start calls request_status, which spawns a task that sends a network::Api
 * on a channel. poll receives it, and on_status builds an UpdateJob (with a self-update when
 * allowed) and spawns run_update with progress and event channels and its own cancel token. poll
 * then applies the newest progress record and drains events; on_event ends the run as Failed,
 * Paused, Restarting or Ready. retry and resume wipe the per-run state and begin again at the
 * status request.
 */
#include "flows/update_flow.hpp"

#include <utility>

#include "appcore/log.hpp"
#include "install/updater.hpp"
#include "network/launcher_version.hpp"

namespace velmora::flows {

namespace {
constexpr std::string_view UPDATE_FLOW_LOG = "launcher::main";

constexpr std::string_view UPDATE_TITLE = "Ошибка обновления";
constexpr std::string_view STATUS_FAILED_MESSAGE = "Невозможно подключиться к серверу обновлений.";
constexpr std::string_view GAME_FILES_TITLE = "Ошибка игровых файлов";
constexpr std::string_view GAME_FILES_MESSAGE = "Некоторые игровые файлы не найдены!";
constexpr std::string_view READ_ONLY_MESSAGE =
    "Ошибка загрузки обновления!\nИгровые файлы доступны только для чтения!";
// Program Files refuses an unelevated program; so may a folder of another user.
constexpr std::string_view UNWRITABLE_LAUNCHER_MESSAGE =
    "Нет прав на запись в папку лаунчера.\nПереместите игру в папку вне Program Files (например, C:\\Games) "
    "или запустите от имени администратора.";
constexpr std::string_view UNWRITABLE_CLIENT_MESSAGE =
    "Нет прав на запись в папку tes3mp.\nПереместите игру в папку вне Program Files (например, C:\\Games) "
    "или запустите от имени администратора.";
constexpr std::string_view UPDATE_ID_WRITE_MESSAGE =
    "Ошибка записи в файл обновлений! Проверьте права на запись.";
constexpr std::string_view LAUNCHER_DOWNLOAD_MESSAGE = "Ошибка загрузки обновления лаунчера!";
constexpr std::string_view LAUNCHER_SWAP_MESSAGE = "Ошибка обновления лаунчера, проверьте права на запись!";
constexpr std::string_view PATCH_DOWNLOAD_MESSAGE = "Ошибка загрузки обновления!";
constexpr std::string_view UNPACK_MESSAGE = "Ошибка распаковки архива!";
// Only the deployment can mend a patch signed out of order; nothing the player does helps now.
constexpr std::string_view PATCH_ORDER_MESSAGE =
    "Обновление на сервере подписано неверно.\nПопробуйте позже.";

// What to do, on the line after the fixed first line.
constexpr std::string_view CHECK_CONNECTION = "Проверьте подключение к интернету и нажмите «Повторить».";
constexpr std::string_view DOWNLOAD_AGAIN = "Файл будет скачан заново: нажмите «Повторить».";
constexpr std::string_view CHECK_CLIENT_FOLDER = "Проверьте папку tes3mp и нажмите «Повторить».";
constexpr std::string_view CLOSE_THE_GAME = "Закройте игру и нажмите «Повторить».";

// The progress lines.
constexpr std::string_view CONNECTING_LINE = "Подключение к серверу…";
constexpr std::string_view PATCH_LINE = "Загрузка обновления";
constexpr std::string_view LAUNCHER_LINE = "Обновление лаунчера";
constexpr std::string_view UNPACK_LINE = "Распаковка";
constexpr std::string_view CANCELLING_LINE = "Остановка…";
constexpr std::string_view PAUSED_LINE = "Обновление приостановлено";
constexpr std::string_view SEPARATOR = " · ";
// A transfer sends records many times a second; this long without one, it stands still.
constexpr auto STALLED_AFTER = std::chrono::seconds(3);

// The error title and message are copied as given, with no advice line.
ErrorText text(std::string_view title, std::string_view message) {
    return {std::string(title), std::string(message)};
}

// The advice always goes on its own line below the fixed message.
ErrorText advised(std::string_view title, std::string_view message, std::string_view advice) {
    return {std::string(title), std::string(message) + "\n" + std::string(advice)};
}

// Any kind other than NotFound or ReadOnly is worded as a parse error.
std::string_view installed_patches_message(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NotFound:
        return "Файл обновлений не найден!";
    case ErrorKind::ReadOnly:
        return "Файл обновлений доступен только для чтения!";
    default:
        return "Ошибка разбора файла обновлений!";
    }
}

ErrorText space_text(const Error& e) {
    return {std::string(FS_ERROR_TITLE), space_message(e) + "\n" + free_space_advice(e)};
}

// A full disk is said the same way wherever it stopped the update; a refused file (a forged or
// broken download) is fetched again, anything else is the connection.
ErrorText download_text(const Error& e, std::string_view message) {
    // NoSpace is checked first, so the step's own message is not used for a full disk.
    if (e.kind == ErrorKind::NoSpace) return space_text(e);
    if (e.kind == ErrorKind::Invalid) return advised(NETWORK_ERROR_TITLE, message, DOWNLOAD_AGAIN);
    return advised(NETWORK_ERROR_TITLE, message, CHECK_CONNECTION);
}

// The missing file is named only when the error carries a path, shown with the platform's
// separators.
std::string game_files_advice(const Error& e) {
    std::string shown = shown_path(e.path);
    return (shown.empty() ? std::string() : "Не найдено: " + shown + ".\n") +
           "Восстановите файлы игры и нажмите «Повторить» — лаунчер проверит их снова.";
}
} // namespace

// The step picks the title and message; the error kind matters only for the installed patches, the
// downloads, the unpack and the launcher swap. The return after the switch is reached only for a
// step value outside the listed cases.
ErrorText update_error_text(const UpdateFailure& failure) {
    const Error& e = failure.error;
    switch (failure.step) {
    case UpdateStep::Status:
        return advised(NETWORK_ERROR_TITLE, STATUS_FAILED_MESSAGE, CHECK_CONNECTION);
    case UpdateStep::LauncherFolder:
        return text(FS_ERROR_TITLE, UNWRITABLE_LAUNCHER_MESSAGE);
    case UpdateStep::ClientFolder:
        return text(FS_ERROR_TITLE, UNWRITABLE_CLIENT_MESSAGE);
    case UpdateStep::GameFiles:
        return advised(GAME_FILES_TITLE, GAME_FILES_MESSAGE, game_files_advice(e));
    case UpdateStep::InstalledPatches:
        return advised(UPDATE_TITLE, installed_patches_message(e.kind), CHECK_CLIENT_FOLDER);
    case UpdateStep::ClientMissing:
        return advised(FS_ERROR_TITLE, READ_ONLY_MESSAGE, CHECK_CLIENT_FOLDER);
    case UpdateStep::PatchDownload:
        return download_text(e, PATCH_DOWNLOAD_MESSAGE);
    case UpdateStep::PatchOrder:
        return text(UPDATE_TITLE, PATCH_ORDER_MESSAGE);
    case UpdateStep::PatchUnpack:
        if (e.kind == ErrorKind::NoSpace) return space_text(e);
        // A file held by another program gets the locked-file advice instead of being downloaded
        // again.
        if (e.kind == ErrorKind::Locked) return {std::string(FS_ERROR_TITLE), locked_file_message(e.path)};
        return advised(FS_ERROR_TITLE, UNPACK_MESSAGE, DOWNLOAD_AGAIN);
    case UpdateStep::PatchRecord:
        return advised(FS_ERROR_TITLE, UPDATE_ID_WRITE_MESSAGE, CLOSE_THE_GAME);
    case UpdateStep::LauncherDownload:
        return download_text(e, LAUNCHER_DOWNLOAD_MESSAGE);
    case UpdateStep::LauncherSwap:
        if (e.kind == ErrorKind::Locked) return {std::string(FS_ERROR_TITLE), locked_file_message(e.path)};
        return text(FS_ERROR_TITLE, LAUNCHER_SWAP_MESSAGE);
    }
    return text(UPDATE_TITLE, PATCH_DOWNLOAD_MESSAGE);
}

UpdateFlow::UpdateFlow(TaskRuntime& runtime, UpdateSettings settings)
    : runtime_(runtime), settings_(std::move(settings)) {
    // Filled at once, so the view has lines before start is called.
    refresh_lines();
}

UpdateFlow::~UpdateFlow() {
    // Only the update task's token is cancelled; the status request runs under the token the
    // runtime passes it.
    task_cancel_.cancel();
}

void UpdateFlow::set_wake(std::function<void()> wake) {
    wake_ = std::move(wake);
    // Receivers that already exist get the new hook; receivers made later get it when they are
    // created.
    if (status_rx_) status_rx_->set_wake(wake_);
    if (progress_rx_) progress_rx_->set_wake(wake_);
    if (events_rx_) events_rx_->set_wake(wake_);
}

void UpdateFlow::start() {
    // Only the first call starts anything; later starts go through retry or resume.
    if (started_) return;
    started_ = true;
    request_status();
}

void UpdateFlow::retry() {
    // A retry is taken only from Failed, and a resume only from Paused; otherwise both do nothing.
    if (!view_.failed()) return;
    appcore::log::info(UPDATE_FLOW_LOG, "Update retried by the player");
    restart_from_status();
}

void UpdateFlow::resume() {
    if (!view_.paused()) return;
    appcore::log::info(UPDATE_FLOW_LOG, "Update continued by the player");
    restart_from_status();
}

void UpdateFlow::cancel() {
    if (!view_.can_cancel()) return;
    // cancelling is set before the token fires, so that on_event can tell the player's own cancel,
    // which pauses, from other failures.
    view_.cancelling = true;
    appcore::log::info(UPDATE_FLOW_LOG, "Update cancelled by the player at {} of {} bytes", view_.bytes_done,
                       view_.bytes_total);
    task_cancel_.cancel();
    refresh_lines();
}

void UpdateFlow::restart_from_status() {
    // writable_checked_ is not reset here, so only the first job of a run asks for the folder
    // writability check.
    view_ = UpdateView{};
    status_.reset();
    status_handled_ = false;
    counted_ = false;
    patch_ = patches_ = 0;
    rate_.reset();
    last_record_.reset();
    last_ = {};
    refresh_lines();
    request_status();
}

void UpdateFlow::request_status() {
    auto [tx, rx] = make_channel<network::Api>();
    if (wake_) rx.set_wake(wake_);
    // Replacing status_rx_ drops any earlier receiver, so a stale request's record is never read.
    status_rx_.emplace(std::move(rx));
    // The request holds the only sender, so the channel closes when it ends.
    runtime_.spawn([tx = std::move(tx), request = settings_.request_status](const CancelToken& cancel) {
        request(tx, cancel);
    });
}

// A newer launcher is installed unless this run was started by a self-update (a server that
// announces a version it does not serve would otherwise cause a loop) or that version already failed
// to start once.
bool UpdateFlow::self_update_allowed() const {
    // A missing version is treated as empty when compared and logged.
    const std::string version = status_->launcher_version.value_or("");
    const auto& failed = settings_.failed_launcher_version;
    if (failed && network::same_launcher_version(*failed, version)) {
        appcore::log::warn(
            UPDATE_FLOW_LOG,
            "Launcher {} did not start after an earlier self-update; it is not installed again", version);
        return false;
    }
    if (settings_.started_by_self_update) {
        appcore::log::warn(UPDATE_FLOW_LOG,
                           "The server announces launcher {}, but this launcher was just installed by a "
                           "self-update: no second update in this run",
                           version);
        return false;
    }
    return true;
}

void UpdateFlow::on_status() {
    // A service in its error state fails the run at the Status step, before any job is built.
    if (status_->error_state) {
        status_handled_ = true;
        fail(UpdateFailure{UpdateStep::Status, Error{"the update service reports its error state"}});
        return;
    }
    // The third field is true only for the first job of the process, because writable_checked_ is
    // set right after.
    UpdateJob job{*status_, settings_.platform_key, !writable_checked_, std::nullopt};
    writable_checked_ = true;
    // Only when both are true does the job carry a self-update; self_update_running_ below then
    // makes the progress line say the launcher is being updated.
    if (network::launcher_update_needed(*status_) && self_update_allowed()) {
        launcher_update_started_ = true;
        job.self_update =
            SelfUpdateJob{install::update_host_of(status_), status_->launcher_version.value_or(""),
                          settings_.own_executable_name};
    }
    auto [progress_tx, progress_rx] = make_channel<appcore::Progress>();
    auto [events_tx, events_rx] = make_channel<UpdateEvent>();
    if (wake_) {
        progress_rx.set_wake(wake_);
        events_rx.set_wake(wake_);
    }
    progress_rx_.emplace(std::move(progress_rx));
    events_rx_.emplace(std::move(events_rx));
    view_.phase = UpdatePhase::Working;
    self_update_running_ = job.self_update.has_value();
    refresh_lines();
    // The task's own token: the player's cancel stops this task and nothing else. The flow cancels
    // it when it goes, which at shutdown is before the runtime waits for its tasks.
    task_cancel_ = CancelToken{};
    runtime_.spawn([job = std::move(job), progress = std::move(progress_tx), events = std::move(events_tx),
                    run = settings_.run_update,
                    cancel = task_cancel_](const CancelToken&) { run(job, progress, events, cancel); });
}

void UpdateFlow::fail(UpdateFailure failure) {
    // The texts and the failed step stay in the view until restart_from_status clears them.
    const ErrorText t = update_error_text(failure);
    view_.phase = UpdatePhase::Failed;
    view_.error_title = t.title;
    view_.error_message = t.message;
    view_.failed_step = failure.step;
    refresh_lines();
}

void UpdateFlow::on_event(UpdateEvent event) {
    // Planned only marks the status as handled. PatchStarted resets the per-transfer state. Any
    // other kind ends the run.
    if (event.kind == UpdateEvent::Kind::Planned) {
        status_handled_ = true;
        return;
    }
    if (event.kind == UpdateEvent::Kind::PatchStarted) {
        patch_ = event.patch;
        patches_ = event.patches;
        // A new transfer: until its length is known the line says it connects.
        counted_ = false;
        rate_.reset();
        last_record_.reset();
        refresh_lines();
        return;
    }
    status_handled_ = true;
    // The run is over, so poll stops reading both channels from now on.
    progress_rx_.reset();
    events_rx_.reset();
    const bool cancelled = view_.cancelling;
    view_.cancelling = false;
    // The run pauses only when the player cancelled and the error really is Cancelled; any other
    // failure during a cancel is shown as a failure.
    if (event.failure && cancelled && event.failure->error.kind == ErrorKind::Cancelled) {
        view_.phase = UpdatePhase::Paused;
        refresh_lines();
    } else if (event.failure) {
        fail(std::move(*event.failure));
    } else if (event.launcher_swapped) {
        appcore::log::info(UPDATE_FLOW_LOG, "Starting the new launcher {} once this window has closed",
                           status_ && status_->launcher_version ? *status_->launcher_version : "");
        view_.phase = UpdatePhase::Restarting;
        // Read once by take_restart, which lets the caller start the new launcher after the window
        // closes.
        restart_pending_ = true;
    } else {
        view_.phase = UpdatePhase::Ready;
    }
    refresh_lines();
}

void UpdateFlow::on_progress(const appcore::Progress& p) {
    // Bytes are counted only while downloading; the other phases count archive entries in done and
    // total.
    const bool bytes = p.phase == appcore::Phase::Downloading;
    // Another transfer, or the unpacking after it: the rate of the last one says nothing here.
    if (p.phase != view_.work || (bytes && p.total != view_.bytes_total)) {
        rate_.reset();
        last_record_.reset();
    }
    last_ = p;
    view_.work = p.phase;
    view_.bytes_done = bytes ? p.done : 0;
    view_.bytes_total = bytes ? p.total : 0;
    view_.percent = p.percent();
    // A download's first record may come before its length; the entries' count comes at once.
    if (!bytes || p.total > 0) counted_ = true;
    // The speed is sampled only once the length is known, using settings_.clock for the time.
    if (bytes && p.total > 0) {
        const auto now = settings_.clock();
        rate_.add(now, p.done);
        last_record_ = now;
    }
}

bool UpdateFlow::refresh_lines() {
    std::string status, detail;
    std::optional<std::string> badge;
    bool badge_shown = false;
    const UpdateView& v = view_;
    const bool counting_bytes = v.work == appcore::Phase::Downloading;
    // The branches are checked in this order: paused, then connecting, then working. Any other
    // phase leaves the status, detail and badge empty.
    if (v.phase == UpdatePhase::Paused) {
        status = PAUSED_LINE;
        if (counting_bytes && v.bytes_total > 0)
            detail = "Загружено " + amount_text(v.bytes_done, v.bytes_total);
    } else if (v.phase == UpdatePhase::Connecting || (v.phase == UpdatePhase::Working && !counted_)) {
        status = v.cancelling ? CANCELLING_LINE : CONNECTING_LINE;
    } else if (v.phase == UpdatePhase::Working) {
        badge_shown = true;
        if (!counting_bytes) {
            status = UNPACK_LINE;
            // Entries, not bytes: the archive's directory counts them before anything is written.
            badge = std::string();
            if (last_.total > 0) {
                detail = "Файлы: " + std::to_string(last_.done) + " из " + std::to_string(last_.total);
                badge = std::to_string(last_.done) + "/" + std::to_string(last_.total);
            }
        } else {
            if (self_update_running_) {
                status = LAUNCHER_LINE;
            } else {
                status = PATCH_LINE;
                // The counter appears only when there are several patches, for example "2 из 3".
                if (patches_ > 1) status += " " + std::to_string(patch_) + " из " + std::to_string(patches_);
            }
            detail = amount_text(v.bytes_done, v.bytes_total);
            // Speed and time left appear only once the rate can be computed, and time left only
            // when time_left gives a value.
            if (auto rate = rate_.bytes_per_second()) {
                detail += std::string(SEPARATOR) + speed_text(*rate);
                if (auto left = time_left(v.bytes_done, v.bytes_total, *rate))
                    detail += std::string(SEPARATOR) + time_left_text(*left);
            }
        }
        if (v.cancelling) status = CANCELLING_LINE;
    }
    // The lines are compared before being overwritten, so callers learn whether a redraw is
    // needed.
    const bool changed = status != view_.status_line || detail != view_.detail_line ||
                         badge != view_.badge_detail || badge_shown != view_.badge_shown;
    view_.status_line = std::move(status);
    view_.detail_line = std::move(detail);
    view_.badge_detail = std::move(badge);
    view_.badge_shown = badge_shown;
    return changed;
}

bool UpdateFlow::poll() {
    bool changed = false;
    if (status_rx_) {
        // Only the first record is used; the receiver is dropped right after it.
        if (auto api = status_rx_->try_recv()) {
            status_rx_.reset();
            status_ = std::move(*api);
            on_status();
            changed = true;
        } else if (status_rx_->is_closed()) {
            status_rx_.reset();
            status_handled_ = true; // the request ended without a record (it was cancelled)
            changed = true;
        }
    }
    // Records are complete snapshots and a download sends one per chunk: only the newest counts,
    // so the page never trails the real work.
    if (progress_rx_) {
        // Older records still queued are skipped, because each record carries the full state.
        if (auto p = progress_rx_->try_recv_latest()) {
            on_progress(*p);
            changed = true;
        } else if (last_record_ && view_.work == appcore::Phase::Downloading) {
            // No byte for seconds: the speed falls instead of standing at its last value.
            const auto now = settings_.clock();
            // A sample at the same byte count makes the measured speed drop during a stall.
            if (now - *last_record_ >= STALLED_AFTER) {
                rate_.add(now, view_.bytes_done);
                last_record_ = now;
            }
        }
        // Recomputed on every poll while a transfer runs, so a speed changed by a stall sample
        // shows even without a new record.
        changed |= refresh_lines();
    }
    // Events are drained after progress, so a final progress record is applied before on_event
    // closes the channels.
    changed |= drain(events_rx_, [&](UpdateEvent event) { on_event(std::move(event)); });
    return changed;
}

bool UpdateFlow::take_restart() {
    // Returns the flag and clears it, so the restart is handed out once.
    return std::exchange(restart_pending_, false);
}

} // namespace velmora::flows
