#include "flows/update_flow.hpp"

#include <utility>

#include "appcore/log.hpp"
#include "install/updater.hpp"
#include "network/launcher_version.hpp"

namespace velmora::flows {

namespace {
constexpr std::string_view LOG_TARGET = "launcher::main";

constexpr std::string_view UPDATE_TITLE = "Ошибка обновления";
constexpr std::string_view STATUS_FAILED_MESSAGE = "Невозможно подключиться к серверу обновлений.";
constexpr std::string_view GAME_FILES_TITLE = "Ошибка игровых файлов";
constexpr std::string_view GAME_FILES_MESSAGE = "Некоторые игровые файлы не найдены!\nПереустановите игру.";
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

ErrorText text(std::string_view title, std::string_view message) {
    return {std::string(title), std::string(message)};
}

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

// A full disk is said the same way wherever it stopped the update.
ErrorText download_text(const Error& e, std::string_view message) {
    if (e.kind == ErrorKind::NoSpace) return {std::string(FS_ERROR_TITLE), space_message(e)};
    return text(NETWORK_ERROR_TITLE, message);
}
} // namespace

ErrorText update_error_text(const UpdateFailure& failure) {
    const Error& e = failure.error;
    switch (failure.step) {
    case UpdateStep::Status:
        return text(NETWORK_ERROR_TITLE, STATUS_FAILED_MESSAGE);
    case UpdateStep::LauncherFolder:
        return text(FS_ERROR_TITLE, UNWRITABLE_LAUNCHER_MESSAGE);
    case UpdateStep::ClientFolder:
        return text(FS_ERROR_TITLE, UNWRITABLE_CLIENT_MESSAGE);
    case UpdateStep::GameFiles:
        return text(GAME_FILES_TITLE, GAME_FILES_MESSAGE);
    case UpdateStep::InstalledPatches:
        return text(UPDATE_TITLE, installed_patches_message(e.kind));
    case UpdateStep::ClientMissing:
        return text(FS_ERROR_TITLE, READ_ONLY_MESSAGE);
    case UpdateStep::PatchDownload:
        return download_text(e, PATCH_DOWNLOAD_MESSAGE);
    case UpdateStep::PatchUnpack:
        if (e.kind == ErrorKind::NoSpace) return {std::string(FS_ERROR_TITLE), space_message(e)};
        if (e.kind == ErrorKind::Locked) return {std::string(FS_ERROR_TITLE), locked_file_message(e.path)};
        return text(FS_ERROR_TITLE, UNPACK_MESSAGE);
    case UpdateStep::PatchRecord:
        return text(FS_ERROR_TITLE, UPDATE_ID_WRITE_MESSAGE);
    case UpdateStep::LauncherDownload:
        return download_text(e, LAUNCHER_DOWNLOAD_MESSAGE);
    case UpdateStep::LauncherSwap:
        if (e.kind == ErrorKind::Locked) return {std::string(FS_ERROR_TITLE), locked_file_message(e.path)};
        return text(FS_ERROR_TITLE, LAUNCHER_SWAP_MESSAGE);
    }
    return text(UPDATE_TITLE, PATCH_DOWNLOAD_MESSAGE);
}

UpdateFlow::UpdateFlow(TaskRuntime& runtime, UpdateSettings settings)
    : runtime_(runtime), settings_(std::move(settings)) {}

void UpdateFlow::set_wake(std::function<void()> wake) {
    wake_ = std::move(wake);
    if (status_rx_) status_rx_->set_wake(wake_);
    if (progress_rx_) progress_rx_->set_wake(wake_);
    if (events_rx_) events_rx_->set_wake(wake_);
}

void UpdateFlow::start() {
    if (started_) return;
    started_ = true;
    request_status();
}

void UpdateFlow::retry() {
    if (!view_.failed()) return;
    view_ = UpdateView{};
    status_.reset();
    status_handled_ = false;
    request_status();
}

void UpdateFlow::request_status() {
    auto [tx, rx] = make_channel<network::Api>();
    if (wake_) rx.set_wake(wake_);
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
    const std::string version = status_->launcher_version.value_or("");
    const auto& failed = settings_.failed_launcher_version;
    if (failed && network::same_launcher_version(*failed, version)) {
        log::warn(LOG_TARGET,
                  "Launcher {} did not start after an earlier self-update; it is not installed again",
                  version);
        return false;
    }
    if (settings_.started_by_self_update) {
        log::warn(LOG_TARGET,
                  "The server announces launcher {}, but this launcher was just installed by a "
                  "self-update: no second update in this run",
                  version);
        return false;
    }
    return true;
}

void UpdateFlow::on_status() {
    if (status_->error_state) {
        status_handled_ = true;
        fail(UpdateFailure{UpdateStep::Status, Error{"the update service reports its error state"}});
        return;
    }
    UpdateJob job{*status_, settings_.platform_key, !writable_checked_, std::nullopt};
    writable_checked_ = true;
    if (network::launcher_update_needed(*status_) && self_update_allowed()) {
        launcher_update_started_ = true;
        job.self_update =
            SelfUpdateJob{install::launcher_update_host(*status_), status_->launcher_version.value_or(""),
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
    runtime_.spawn(
        [job = std::move(job), progress = std::move(progress_tx), events = std::move(events_tx),
         run = settings_.run_update](const CancelToken& cancel) { run(job, progress, events, cancel); });
}

void UpdateFlow::fail(UpdateFailure failure) {
    const ErrorText t = update_error_text(failure);
    view_.phase = UpdatePhase::Failed;
    view_.error_title = t.title;
    view_.error_message = t.message;
    view_.failed_step = failure.step;
}

void UpdateFlow::on_event(UpdateEvent event) {
    if (event.kind == UpdateEvent::Kind::Planned) {
        status_handled_ = true;
        return;
    }
    status_handled_ = true;
    progress_rx_.reset();
    events_rx_.reset();
    if (event.failure) {
        fail(std::move(*event.failure));
    } else if (event.launcher_swapped) {
        view_.phase = UpdatePhase::Restarting;
        restart_pending_ = true;
    } else {
        view_.phase = UpdatePhase::Ready;
    }
}

bool UpdateFlow::poll() {
    bool changed = false;
    if (status_rx_) {
        if (auto api = status_rx_->try_recv()) {
            status_rx_.reset();
            status_ = std::move(*api);
            on_status();
            changed = true;
        } else if (status_rx_->is_closed()) {
            status_rx_.reset();
            status_handled_ = true; // the answer was no status record
            changed = true;
        }
    }
    // Records are complete snapshots and a download sends one per chunk: only the newest counts,
    // so the page never trails the real work.
    if (progress_rx_) {
        if (auto p = progress_rx_->try_recv_latest()) {
            view_.work = p->phase;
            const bool bytes = p->phase == appcore::Phase::Downloading;
            view_.bytes_done = bytes ? p->done : 0;
            view_.bytes_total = bytes ? p->total : 0;
            view_.percent = p->percent();
            changed = true;
        }
    }
    while (events_rx_) {
        auto event = events_rx_->try_recv();
        if (!event) break;
        on_event(std::move(*event));
        changed = true;
    }
    return changed;
}

bool UpdateFlow::take_restart() {
    return std::exchange(restart_pending_, false);
}

} // namespace velmora::flows
