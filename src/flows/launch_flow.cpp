/*
 * Starts the game client from the launcher's last status record and turns a failed start into the
 * player's texts. play() snapshots the documents, spawns a task that reads the saved launcher.cfg
 * switches, migrates the caustics folder, checks the server's values and calls the starter, then
 * sends one Outcome back; poll() takes that outcome on a later frame, hands a migrated
 * launcher.cfg back to the live documents and sets the view. retry() only replays play() after a
 * failure, and launch_error_text() picks the message from the step and error kind.
 */
#include "flows/launch_flow.hpp"

#include <utility>
#include <vector>

#include "appcore/endpoints.hpp"
#include "appcore/log.hpp"
#include "flows/document_writes.hpp"
#include "install/resourcepatcher.hpp"

namespace velmora::flows {

namespace {

// Without a status record the plugin and archive lists and the port keep LaunchInput's defaults;
// the master host is filled in either way.
tes3mp::LaunchInput launch_input(const std::optional<network::Api>& status) {
    tes3mp::LaunchInput in;
    if (status) {
        in.plugins = status->plugins;
        in.bsas = status->bsas;
        in.port = status->port;
    }
    in.master_host = appcore::endpoints::master_host();
    return in;
}

} // namespace

// Port and Name failures are told by step, with the refused value from the error's path; a Start
// failure is matched in order: a missing client executable, a locked file, patch.cmd, and finally
// the interpreter text for anything else.
ErrorText launch_error_text(LaunchStep step, const Error& error) {
    auto text = [](std::string message) {
        return ErrorText{std::string(LAUNCH_ERROR_TITLE), std::move(message)};
    };
    switch (step) {
    case LaunchStep::Port:
        // An empty path means the status record carried no port at all, not a bad one.
        if (error.path.empty()) return text("Сервер не сообщил порт игрового сервера.");
        return text("Сервер сообщил неверный порт игрового сервера: " + error.path);
    case LaunchStep::Name:
        return text("Недопустимое имя файла от сервера: " +
                    (error.path.empty() ? "(пустое имя)" : error.path));
    case LaunchStep::Start:
        break;
    }
    // Only the launcher's own words reach the panel; the system's text went to the log with the
    // failure.
    if (error.kind == ErrorKind::NotFound && error.path == tes3mp::CLIENT_EXE)
        return text(std::string(CLIENT_MISSING_MESSAGE) + "\n" + std::string(CLIENT_MISSING_ADVICE));
    if (error.kind == ErrorKind::Locked) return text(locked_file_message(error.path));
    // For patch.cmd an Invalid kind means the file names could not be encoded; every other kind is
    // reported as a failed removal.
    if (error.path == tes3mp::PATCH_CMD) {
        if (error.kind == ErrorKind::Invalid)
            return text("Имена файлов не помещаются в кодировку patch.cmd.");
        return text("Не удалось удалить patch.cmd: " + std::string(PATCH_CMD_REASON) + "\n" +
                    std::string(PATCH_CMD_ADVICE));
    }
    return text(std::string(INTERPRETER_FAILED_MESSAGE));
}

namespace {

// The server's values are checked here first, so the player reads which one was refused.
std::expected<void, std::pair<LaunchStep, Error>> check_input(const tes3mp::LaunchInput& in) {
    // The checks run in a fixed order (port, plugins quoted, archives unquoted, master host) and
    // the first refusal wins; an absent list counts as empty.
    if (auto ok = tes3mp::check_port(in.port); !ok)
        return std::unexpected(std::pair{LaunchStep::Port, ok.error()});
    for (const auto& name : in.plugins.value_or(std::vector<std::string>{}))
        if (auto ok = tes3mp::check_client_file_name(name, /*quoted=*/true); !ok)
            return std::unexpected(std::pair{LaunchStep::Name, ok.error()});
    for (const auto& name : in.bsas.value_or(std::vector<std::string>{}))
        if (auto ok = tes3mp::check_client_file_name(name, /*quoted=*/false); !ok)
            return std::unexpected(std::pair{LaunchStep::Name, ok.error()});
    // A refused master host is reported under the Name step, like a refused file name.
    if (auto ok = tes3mp::check_batch_safe_name(in.master_host); !ok)
        return std::unexpected(std::pair{LaunchStep::Name, ok.error()});
    return {};
}

} // namespace

bool LaunchFlow::retry(TaskRuntime& runtime, settings::Documents& documents,
                       const std::optional<network::Api>& status) {
    // Only a failed start can be retried; from any other phase nothing is spawned.
    if (view_.phase != LaunchPhase::Failed) return false;
    play(runtime, documents, status);
    return true;
}

void LaunchFlow::play(TaskRuntime& runtime, settings::Documents& documents,
                      const std::optional<network::Api>& status) {
    // Idle and Failed both start anew; a second Play while Starting or after Started is dropped.
    if (view_.phase == LaunchPhase::Starting || view_.phase == LaunchPhase::Started) return;
    auto [tx, rx] = make_channel<Outcome>();
    if (wake_) rx.set_wake(wake_);
    outcome_rx_.emplace(std::move(rx));
    // The copy given to the task is kept so poll() can compare it with what the task wrote back.
    before_.emplace(documents);
    view_ = LaunchView{LaunchPhase::Starting};
    // The inputs are built on the calling thread at spawn time and the documents are captured by
    // value, so the task never touches the caller's documents; the runtime's cancel token is not
    // consulted.
    runtime.spawn([in = launch_input(status), documents, tx = std::move(tx),
                   start = start_](const CancelToken&) mutable {
        Outcome outcome;
        // The file on disk, not the settings page's copy: unsaved edits do not reach the game.
        const settings::ConfigFile launcher_cfg = documents.saved_launcher_cfg();
        // A missing key reads as false for both switches.
        in.disable_new_music = launcher_cfg.get_bool("Assets", "disable new music", false);
        in.caust_enabled = launcher_cfg.get_bool("Assets", "caust enabled", false);
        // The old "glow off" folder is gone: the switch now lives in launcher.cfg.
        outcome.caustics_migrated = install::prepare_caustics();
        if (outcome.caustics_migrated) {
            in.caust_enabled = true;
            // A failed write is logged by the writer; this start hides the glow either way.
            const settings::StoredValue caust[] = {{"Assets", "caust enabled", "true"}};
            // The lock lives to the end of this block, so this write cannot interleave with
            // another task's document write.
            auto lock = lock_document_writes();
            (void)documents.store_launcher_values(caust);
        }
        // A refused value never reaches the starter, and the outcome carries the step that refused
        // it; otherwise the step stays at its Start default.
        if (auto checked = check_input(in); !checked) {
            appcore::log::error("launcher::gui::main_page", "Error launching game: {}",
                                checked.error().second.detail);
            outcome.step = checked.error().first;
            outcome.started = std::unexpected(checked.error().second);
        } else {
            outcome.started = start(in); // logs the reason of a failure
        }
        // The task's copy travels back whole, launcher.cfg included, for poll() to adopt.
        outcome.written = std::move(documents);
        tx.send(std::move(outcome));
    });
}

bool LaunchFlow::poll(settings::Documents& documents) {
    // No start is pending, or its outcome was already taken.
    if (!outcome_rx_) return false;
    auto outcome = outcome_rx_->try_recv();
    if (!outcome) return false;
    // Each play() yields one outcome, so the receiver is dropped once it arrives.
    outcome_rx_.reset();
    // Only the Launcher document is passed on, and only when the task wrote the caustics switch.
    if (outcome->caustics_migrated && before_) {
        constexpr settings::DocumentKind launcher[] = {settings::DocumentKind::Launcher};
        documents.adopt_written(*before_, std::move(outcome->written), launcher);
    }
    before_.reset();
    if (outcome->started) {
        view_ = LaunchView{LaunchPhase::Started};
    } else {
        // The step stays Start unless check_input refused a value, so the error kind decides the
        // text.
        const ErrorText t = launch_error_text(outcome->step, outcome->started.error());
        view_ = LaunchView{LaunchPhase::Failed, t.title, t.message};
    }
    return true;
}

} // namespace velmora::flows
