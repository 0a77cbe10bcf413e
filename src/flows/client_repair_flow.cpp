/*
 * Drives the game-client check from the UI thread: verify, repair, verify-then-repair and fresh
 * install each run as one background task. That task reports through four channels (stage, verify
 * progress, repair progress, outcome), which poll() drains each frame into a ClientCheckView. A
 * separate one-shot task asks the update host for a manifest, to decide whether to offer a repair
 * or an install. A manifest brought back by any job is kept, so a later repair reuses it and fixes
 * exactly the paths the check listed. Only one job runs at a time, and cancel() and the destructor
 * stop it through a per-job token. A finished repair or install raises a flag that take_finished()
 * hands out once.
 */
#include "flows/client_repair_flow.hpp"

#include <filesystem>
#include <utility>

#include "appcore/log.hpp"
#include "install/resourcepatcher.hpp"
#include "install/updater.hpp"
#include "network/range_fetch.hpp"
#include "platform/platform.hpp"

namespace velmora::flows {

namespace {
constexpr std::string_view CLIENT_REPAIR_FLOW_LOG = "launcher::client_check";

constexpr std::string_view CHECK_TITLE = "Проверка файлов игры";
constexpr std::string_view NO_MANIFEST_MESSAGE = "Проверка файлов игры недоступна на этом сервере.";
constexpr std::string_view MANIFEST_DOWNLOAD_MESSAGE = "Не удалось загрузить список файлов игры.";
constexpr std::string_view MANIFEST_REFUSED_MESSAGE =
    "Список файлов игры на сервере не прошёл проверку подписи.\nНичего не изменено.";
constexpr std::string_view STALE_MESSAGE = "Список файлов игры на сервере устарел.\nПопробуйте позже.";
constexpr std::string_view READ_MESSAGE = "Не удалось прочитать файлы игры.";
constexpr std::string_view REPAIR_TITLE = "Ошибка восстановления";
constexpr std::string_view ARCHIVE_MISMATCH_MESSAGE =
    "Архив игры на сервере не совпадает со списком файлов.\nНепроверенные файлы не записаны.";
constexpr std::string_view REPAIR_DOWNLOAD_MESSAGE = "Ошибка загрузки файлов игры!";
constexpr std::string_view WRITE_MESSAGE = "Ошибка записи файлов игры! Проверьте права на запись.";

ErrorText text(std::string_view title, std::string_view message) {
    return {std::string(title), std::string(message)};
}

// Whether "tes3mp" exists under the root decides between offering a repair and an install. An
// error while checking counts as absent.
bool client_folder_present(const std::string& root) {
    std::error_code ec;
    return std::filesystem::exists(platform::to_path(root) / "tes3mp", ec);
}

// Asks for a one-byte tail of the archive only to learn the reported file size. Any failure yields
// 0 instead of an error.
std::uint64_t archive_size_of(const std::string& url, const CancelToken& cancel) {
    auto tail = network::fetch_tail(url, 1, cancel);
    return tail ? tail->file_size : 0;
}
} // namespace

// Picks the texts from the step that failed, and for a repair also from the error kind. A manifest
// failure of kind Invalid reads as a refused signature and any other as a failed download. The
// disk-full and locked-file messages are built from the error's own details.
ErrorText client_check_error_text(const ClientCheckFailure& failure) {
    const Error& e = failure.error;
    switch (failure.step) {
    case ClientCheckStep::NoManifest:
        return text(CHECK_TITLE, NO_MANIFEST_MESSAGE);
    case ClientCheckStep::Manifest:
        if (e.kind == ErrorKind::Invalid) return text(CHECK_TITLE, MANIFEST_REFUSED_MESSAGE);
        return text(NETWORK_ERROR_TITLE, MANIFEST_DOWNLOAD_MESSAGE);
    case ClientCheckStep::Stale:
        return text(CHECK_TITLE, STALE_MESSAGE);
    case ClientCheckStep::Verify:
        return text(FS_ERROR_TITLE, READ_MESSAGE);
    case ClientCheckStep::Repair:
        switch (e.kind) {
        case ErrorKind::Invalid:
            return text(REPAIR_TITLE, ARCHIVE_MISMATCH_MESSAGE);
        case ErrorKind::Network:
            return text(NETWORK_ERROR_TITLE, REPAIR_DOWNLOAD_MESSAGE);
        case ErrorKind::NoSpace:
            return {std::string(FS_ERROR_TITLE), space_message(e)};
        case ErrorKind::Locked:
            return {std::string(FS_ERROR_TITLE), locked_file_message(e.path)};
        default:
            return text(FS_ERROR_TITLE, WRITE_MESSAGE);
        }
    }
    // Reached only for a step value outside the cases listed above.
    return text(CHECK_TITLE, READ_MESSAGE);
}

// Each of these three operations left empty gets the real one, so a caller may supply only some.
// The remaining operations and the root are taken as given.
ClientRepairFlow::ClientRepairFlow(ClientCheckOperations operations) : ops_(std::move(operations)) {
    if (!ops_.client_present) ops_.client_present = client_folder_present;
    if (!ops_.archive_size) ops_.archive_size = archive_size_of;
    if (!ops_.after_install) ops_.after_install = install::prepare_resource_copy;
}

// Stops a running job through its own token. The task may go on until it next checks the token,
// but the receivers go with the flow.
ClientRepairFlow::~ClientRepairFlow() {
    if (cancel_) cancel_->cancel();
}

void ClientRepairFlow::verify(TaskRuntime& runtime, const std::optional<network::Api>& status) {
    start(runtime, Job::Verify, status);
}

// Allowed only from a shown result that lists broken files, with a kept manifest. The repair then
// fixes exactly those paths against that manifest, without fetching or verifying again.
void ClientRepairFlow::repair(TaskRuntime& runtime) {
    if (view_.phase != ClientCheckPhase::Result || !view_.broken() || !manifest_) return;
    start(runtime, Job::Repair, std::nullopt);
}

void ClientRepairFlow::verify_and_repair(TaskRuntime& runtime, const std::optional<network::Api>& status) {
    start(runtime, Job::VerifyAndRepair, status);
}

void ClientRepairFlow::install(TaskRuntime& runtime, const std::optional<network::Api>& status) {
    start(runtime, Job::Install, status);
}

// Ignored while a job runs, so at most one task at a time reports into this flow's view.
void ClientRepairFlow::start(TaskRuntime& runtime, Job job, const std::optional<network::Api>& status) {
    if (view_.running()) return;
    auto [stage_tx, stage_rx] = make_channel<ClientCheckPhase>();
    auto [verify_tx, verify_rx] = make_channel<install::VerifyProgress>();
    auto [repair_tx, repair_rx] = make_channel<install::RepairProgress>();
    auto [outcome_tx, outcome_rx] = make_channel<Outcome>();
    // Each receiver wakes the UI when a record arrives, so progress shows without waiting for the
    // next input event.
    if (wake_) {
        stage_rx.set_wake(wake_);
        verify_rx.set_wake(wake_);
        repair_rx.set_wake(wake_);
        outcome_rx.set_wake(wake_);
    }
    // An earlier job's channels, and what they still held, go.
    stage_rx_.emplace(std::move(stage_rx));
    verify_rx_.emplace(std::move(verify_rx));
    repair_rx_.emplace(std::move(repair_rx));
    outcome_rx_.emplace(std::move(outcome_rx));
    // A new token per job rather than the runtime's, so cancel() stops this job alone.
    cancel_.emplace();
    job_ = job;

    std::vector<std::string> paths;
    std::optional<install::PublishedManifest> manifest;
    // Only a repair starts with its path list and manifest, both taken from the previous result.
    // Every other job fills them inside the task.
    if (job == Job::Repair) {
        paths = view_.missing;
        paths.insert(paths.end(), view_.damaged.begin(), view_.damaged.end());
        manifest = manifest_;
    }
    const ClientCheckPhase first =
        job == Job::Repair ? ClientCheckPhase::Repairing : ClientCheckPhase::Fetching;
    // The view is rebuilt rather than edited. The offer and install size carry over, while any
    // earlier error and counters are dropped. Only a repair keeps the lists it is fixing, so they
    // stay on screen while it runs.
    ClientCheckView next;
    next.phase = first;
    next.offer = view_.offer;
    next.install_size = view_.install_size;
    next.installing = job == Job::Install;
    if (job == Job::Repair) {
        next.missing = view_.missing;
        next.damaged = view_.damaged;
    }
    view_ = std::move(next);

    // The job's own token stops it on cancel(); the runtime's ends with the launcher, after the
    // flow (whose destructor cancels) is gone.
    runtime.spawn([job, host = install::update_host_of(status), manifest = std::move(manifest),
                   paths = std::move(paths), ops = ops_, token = *cancel_, stage = std::move(stage_tx),
                   verify = std::move(verify_tx), repair = std::move(repair_tx),
                   outcome = std::move(outcome_tx)](const CancelToken&) mutable {
        // Only the job's own token is watched; the runtime's token passed in is left unnamed and
        // unused.
        const CancelToken& cancel = token;
        Outcome out;
        // Every failure ends here. It logs one line unless cancelled, then sends an outcome with
        // the step and the error, plus the manifest if one was already obtained.
        auto fail = [&](ClientCheckStep step, Error error) {
            // Indexed by the step's numeric value, so this order must follow ClientCheckStep's
            // declaration, and a step added there needs a name here.
            static constexpr std::string_view step_names[] = {"manifest", "manifest", "verify", "repair",
                                                              "manifest's patch state"};
            // A cancellation is not logged. on_outcome returns the view to Idle for it, with no
            // error shown.
            if (error.kind != ErrorKind::Cancelled)
                appcore::log::error(CLIENT_REPAIR_FLOW_LOG, "Client check failed at the {}: {}",
                                    step_names[static_cast<std::size_t>(step)], error.detail);
            out.failure = ClientCheckFailure{step, std::move(error)};
            outcome.send(std::move(out));
        };
        // A repair arrives with the kept manifest. Every other job first fetches one from the
        // update host.
        if (!manifest) {
            // Having no usable update host counts as a manifest failure.
            if (!host) return fail(ClientCheckStep::Manifest, host.error());
            auto fetched = ops.fetch_manifest(*host, ops.root, cancel);
            if (!fetched) return fail(ClientCheckStep::Manifest, fetched.error());
            // A fetch that succeeds but holds no manifest means the host publishes none. This is
            // reported as its own step, with its own text.
            if (!*fetched)
                return fail(ClientCheckStep::NoManifest,
                            Error{"the update host publishes no client manifest", ErrorKind::NotFound});
            manifest = std::move(**fetched);
        }
        // Set before any later step can fail, so even a failed outcome hands the manifest back to
        // be kept for a repair.
        out.manifest = manifest;
        // Before anything is read: a result listing the files a newer patch changed would offer to
        // put the old ones back.
        if (auto fresh = install::check_manifest_patch_state(manifest->manifest, ops.root); !fresh)
            return fail(ClientCheckStep::Stale, fresh.error());
        if (job == Job::Verify || job == Job::VerifyAndRepair) {
            stage.send(ClientCheckPhase::Verifying);
            auto report = ops.verify(manifest->manifest, ops.root, cancel, verify);
            if (!report) return fail(ClientCheckStep::Verify, report.error());
            appcore::log::info(CLIENT_REPAIR_FLOW_LOG, "Client checked: {} missing, {} damaged",
                               report->missing.size(), report->damaged.size());
            // Missing paths first, then damaged ones: the same order start() builds for a Repair
            // job from the view.
            paths = report->missing;
            paths.insert(paths.end(), report->damaged.begin(), report->damaged.end());
            out.report = std::move(*report);
            // A plain verify stops here, and so does verify-and-repair when nothing is broken. In
            // that case on_outcome ends in Done with 0 repaired and raises the finished flag.
            if (job == Job::Verify || paths.empty()) {
                outcome.send(std::move(out));
                return;
            }
        }
        stage.send(ClientCheckPhase::Repairing);
        // An install writes the whole manifest from the archive; a repair writes only `paths`.
        auto done =
            job == Job::Install
                ? ops.install(manifest->manifest, manifest->archive_url, ops.root, cancel, repair)
                : ops.repair(manifest->manifest, manifest->archive_url, ops.root, paths, cancel, repair);
        if (!done) return fail(ClientCheckStep::Repair, done.error());
        // Runs only after a successful install, never after a repair. By default it prepares the
        // resource copy.
        if (job == Job::Install && ops.after_install) ops.after_install();
        appcore::log::info(CLIENT_REPAIR_FLOW_LOG,
                           "Client files put in place: {} ({} archive bytes in {} requests)",
                           done->repaired.size(), done->bytes_fetched, done->requests);
        out.repaired = std::move(*done);
        outcome.send(std::move(out));
    });
}

// Drops the receivers at once, so nothing the task still sends is read. The task itself stops when
// it next checks its token.
void ClientRepairFlow::cancel() {
    if (!view_.running()) return;
    cancel_->cancel();
    cancel_.reset();
    stage_rx_.reset();
    verify_rx_.reset();
    repair_rx_.reset();
    outcome_rx_.reset();
    // Files a repair put in place stay: the result is offered again and skips them.
    view_.phase = job_ == Job::Repair ? ClientCheckPhase::Result : ClientCheckPhase::Idle;
}

// Dismisses a result, an error or a done view back to Idle. It is ignored while a job runs.
void ClientRepairFlow::acknowledge() {
    if (view_.running()) return;
    view_.phase = ClientCheckPhase::Idle;
}

// Asked once, until a finished repair or install clears the flag in on_outcome. Every failure is
// silent and leaves the offer as it was.
void ClientRepairFlow::ask_offer(TaskRuntime& runtime, const std::optional<network::Api>& status) {
    if (offer_asked_) return;
    offer_asked_ = true;
    auto [tx, rx] = make_channel<OfferAnswer>();
    if (wake_) rx.set_wake(wake_);
    offer_rx_.emplace(std::move(rx));
    runtime.spawn(
        [host = install::update_host_of(status), ops = ops_, tx = std::move(tx)](const CancelToken& cancel) {
            if (!host) return; // logged where it was refused
            auto fetched = ops.fetch_manifest(*host, ops.root, cancel);
            if (!fetched) {
                appcore::log::warn(CLIENT_REPAIR_FLOW_LOG, "No repair offered: {}", fetched.error().detail);
                return;
            }
            // When no manifest is published, nothing is offered at all.
            if (!*fetched) return;
            // With the client folder present, the offer is a repair with size 0. Without it, the
            // offer is an install sized by the archive, or 0 when that size cannot be read.
            OfferAnswer answer{ClientOffer::Repair, 0};
            if (!ops.client_present(ops.root)) {
                answer.offer = ClientOffer::Install;
                answer.install_size = ops.archive_size((*fetched)->archive_url, cancel);
            }
            tx.send(answer);
        });
}

// Closes the job's channels and token, keeps any manifest the job brought, then sets the view
// according to how the job ended.
void ClientRepairFlow::on_outcome(Outcome outcome) {
    stage_rx_.reset();
    verify_rx_.reset();
    repair_rx_.reset();
    outcome_rx_.reset();
    cancel_.reset();
    // Replaced only when the outcome carries a manifest, so a failure before the fetch keeps the
    // earlier one.
    if (outcome.manifest) manifest_ = std::move(outcome.manifest);
    if (outcome.failure) {
        if (outcome.failure->error.kind == ErrorKind::Cancelled) {
            view_.phase = ClientCheckPhase::Idle;
            return;
        }
        const ErrorText t = client_check_error_text(*outcome.failure);
        view_.phase = ClientCheckPhase::Failed;
        view_.error_title = t.title;
        view_.error_message = t.message;
        return;
    }
    if (outcome.report) {
        view_.missing = std::move(outcome.report->missing);
        view_.damaged = std::move(outcome.report->damaged);
    }
    // A verify leaves its lists in the view as the result to repair from. Every other job ends in
    // Done with the lists emptied.
    if (job_ == Job::Verify) {
        view_.phase = ClientCheckPhase::Result;
        return;
    }
    view_.repaired = outcome.repaired ? outcome.repaired->repaired.size() : 0;
    view_.missing.clear();
    view_.damaged.clear();
    view_.phase = ClientCheckPhase::Done;
    // The offer is cleared and may be asked again, since the client folder's contents have
    // changed.
    view_.offer = ClientOffer::None;
    offer_asked_ = false;
    finished_ = true;
}

bool ClientRepairFlow::poll() {
    bool changed = false;
    // The offer answer is read even while no job runs. A task that ended without sending leaves
    // the channel closed, and its receiver is then dropped so it is no longer polled.
    if (offer_rx_) {
        if (auto answer = offer_rx_->try_recv()) {
            view_.offer = answer->offer;
            view_.install_size = answer->install_size;
            offer_rx_.reset();
            changed = true;
        } else if (offer_rx_->is_closed()) {
            offer_rx_.reset();
        }
    }
    // Job channels are read only while a job runs; after cancel() or an outcome they are already
    // gone.
    if (!view_.running()) return changed;
    // A stage change zeroes all counters, so figures from the previous stage never show under the
    // new one.
    changed |= drain(stage_rx_, [&](ClientCheckPhase stage) {
        view_.phase = stage;
        view_.files_done = view_.files_total = view_.bytes_done = view_.bytes_total = 0;
    });
    // Records are complete snapshots: only the newest counts. One of the other stage is stale.
    auto take_progress = [&](auto& rx, ClientCheckPhase stage) {
        if (!rx) return;
        if (auto p = rx->try_recv_latest(); p && view_.phase == stage) {
            view_.files_done = p->files_done;
            view_.files_total = p->files_total;
            view_.bytes_done = p->bytes_done;
            view_.bytes_total = p->bytes_total;
            changed = true;
        }
    };
    // The stage channel is drained first, so a progress record sent after a stage change is
    // checked against the new phase.
    take_progress(verify_rx_, ClientCheckPhase::Verifying);
    take_progress(repair_rx_, ClientCheckPhase::Repairing);
    // The outcome comes last, so stage and progress records sent before it are applied before
    // on_outcome closes the channels.
    if (outcome_rx_)
        if (auto outcome = outcome_rx_->try_recv()) {
            on_outcome(std::move(*outcome));
            changed = true;
        }
    return changed;
}

// True once for each finished repair, install or verify-and-repair, then reset, so the caller acts
// on it only once.
bool ClientRepairFlow::take_finished() {
    return std::exchange(finished_, false);
}

} // namespace velmora::flows
