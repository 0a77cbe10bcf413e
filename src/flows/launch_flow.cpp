#include "flows/launch_flow.hpp"

#include "appcore/endpoints.hpp"
#include "install/resourcepatcher.hpp"

namespace velmora::flows {

namespace {

tes3mp::LaunchInput launch_input(const std::optional<network::Api>& status) {
    tes3mp::LaunchInput in;
    if (status) {
        in.plugins = status->plugins;
        in.bsas = status->bsas;
        in.port = status->port;
    }
    in.master_host = endpoints::master_host();
    return in;
}

} // namespace

ErrorText launch_error_text(const Error& error) {
    if (error.kind == ErrorKind::Locked && !error.path.empty())
        return {std::string(tes3mp::LAUNCH_ERROR_TITLE), locked_file_message(error.path)};
    return {std::string(tes3mp::LAUNCH_ERROR_TITLE), error.detail};
}

void LaunchFlow::play(TaskRuntime& runtime, settings::Documents& documents,
                      const std::optional<network::Api>& status) {
    if (view_.phase == LaunchPhase::Starting || view_.phase == LaunchPhase::Started) return;
    tes3mp::LaunchInput in = launch_input(status);
    // The file on disk, not the settings page's copy: unsaved edits do not reach the game.
    const settings::ConfigFile launcher_cfg = documents.saved_launcher_cfg();
    in.disable_new_music = launcher_cfg.get_bool("Assets", "disable new music", false);
    in.caust_enabled = launcher_cfg.get_bool("Assets", "caust enabled", false);

    auto [tx, rx] = make_channel<Outcome>();
    if (wake_) rx.set_wake(wake_);
    outcome_rx_.emplace(std::move(rx));
    view_ = LaunchView{LaunchPhase::Starting};
    runtime.spawn([in = std::move(in), tx = std::move(tx), start = start_](const CancelToken&) mutable {
        Outcome outcome;
        // The old "glow off" folder is gone: the switch now lives in launcher.cfg.
        outcome.caustics_migrated = install::prepare_caustics();
        if (outcome.caustics_migrated) in.caust_enabled = true;
        outcome.started = start(in); // logs the reason of a failure
        tx.send(std::move(outcome));
    });
}

bool LaunchFlow::poll(settings::Documents& documents) {
    if (!outcome_rx_) return false;
    auto outcome = outcome_rx_->try_recv();
    if (!outcome) return false;
    outcome_rx_.reset();
    if (outcome->caustics_migrated) {
        // A failed write is logged by the writer; this start hides the glow either way.
        const settings::StoredValue caust[] = {{"Assets", "caust enabled", "true"}};
        (void)documents.store_launcher_values(caust);
    }
    if (outcome->started) {
        view_ = LaunchView{LaunchPhase::Started};
    } else {
        const ErrorText t = launch_error_text(outcome->started.error());
        view_ = LaunchView{LaunchPhase::Failed, t.title, t.message};
    }
    return true;
}

} // namespace velmora::flows
