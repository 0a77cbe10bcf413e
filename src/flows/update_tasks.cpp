/*
 * Runs the background update task and the steps it is built from. run_update can first check that
 * the launcher and client folders are writable. It then takes one of two paths: fetch and swap in
 * a newer launcher, or check the game files, plan the pending patch URLs and install them one by
 * one. Each step returns std::expected, and a failure is wrapped with the UpdateStep it happened
 * in. Progress goes out on one channel, and Planned, PatchStarted and the closing Finished go out
 * on the events channel.
 */
#include "flows/update_tasks.hpp"

#include <algorithm>

#include "appcore/log.hpp"
#include "install/check_game.hpp"
#include "install/installed_patches.hpp"
#include "install/updater.hpp"

namespace velmora::flows {

namespace {
constexpr std::string_view UPDATE_TASKS_LOG = "launcher::main";

// Lets any helper returning std::expected<..., UpdateFailure> write `return failed(step, error)`.
std::unexpected<UpdateFailure> failed(UpdateStep step, Error error) {
    return std::unexpected(UpdateFailure{step, std::move(error)});
}

// The launcher folder is checked first, so when both folders are unwritable the failure names the
// launcher folder.
std::expected<void, UpdateFailure> check_folders() {
    if (auto r = install::check_launcher_folder_writable(); !r)
        return failed(UpdateStep::LauncherFolder, r.error());
    if (auto r = install::check_client_folder_writable(); !r)
        return failed(UpdateStep::ClientFolder, r.error());
    return {};
}

std::expected<void, UpdateFailure> update_game(const UpdateJob& job,
                                               const Sender<appcore::Progress>& progress,
                                               const Sender<UpdateEvent>& events, const CancelToken& cancel) {
    // Missing game files end the task before anything is planned, written or downloaded.
    if (auto missing = install::missing_game_files(); !missing.empty()) {
        appcore::log::error(UPDATE_TASKS_LOG, "Updating error: ");
        // The first missing entry is the one the player is told about; the log names them all.
        Error error{"game files are missing: " + missing.front(), ErrorKind::NotFound};
        error.path = missing.front();
        return failed(UpdateStep::GameFiles, std::move(error));
    }
    auto urls = plan_game_update(job.status, job.platform_key);
    // The planning failure already carries its own step, so it is passed on unchanged.
    if (!urls) return std::unexpected(urls.error());
    // Planned is sent only after the file check and the planning both passed. A failure in either
    // reaches Finished without a Planned event.
    events.send(UpdateEvent{UpdateEvent::Kind::Planned});
    return install_patches(*urls, progress, cancel, &events);
}
} // namespace

std::expected<std::vector<std::string>, UpdateFailure> plan_game_update(const network::Api& status,
                                                                        const std::string& platform_key) {
    // An unreadable installed-patches file fails the step before anything is changed. After that
    // read, the pending config patch is applied whether or not any URL remains.
    auto installed = install::read_installed_patches();
    if (!installed) return failed(UpdateStep::InstalledPatches, installed.error());
    auto urls = install::pending_patches(status, platform_key, *installed);
    install::apply_pending_config_patch();
    // With nothing to install, success also requires the client folder to be present; otherwise
    // the step fails with ClientMissing.
    if (urls.empty()) {
        if (auto client = install::check_client_folder(); !client)
            return failed(UpdateStep::ClientMissing, client.error());
    }
    // The work folder is prepared only when planning succeeds, including when the list is empty.
    install::prepare_update_folder();
    return urls;
}

std::expected<void, UpdateFailure> install_patches(const std::vector<std::string>& urls,
                                                   const Sender<appcore::Progress>& progress,
                                                   const CancelToken& cancel,
                                                   const Sender<UpdateEvent>* events) {
    install::discard_stale_archive(urls);
    // newest starts at the newest installed patch time, or 0 when there is nothing to install.
    // Each recorded patch can raise it, so the order check of the next patch also covers the patch
    // just installed.
    std::uint64_t newest = urls.empty() ? 0 : install::newest_patch_time();
    // "null" entries are neither counted nor announced: with {a, "null", b} the events read patch
    // 1 of 2, then 2 of 2.
    const auto patches = static_cast<unsigned>(
        std::count_if(urls.begin(), urls.end(), [](const std::string& u) { return u != "null"; }));
    unsigned patch = 0;
    for (const auto& url : urls) {
        if (url == "null") continue;
        if (events) {
            UpdateEvent started{UpdateEvent::Kind::PatchStarted};
            started.patch = ++patch;
            started.patches = patches;
            events->send(started);
        }
        // The signature first: one that is missing, foreign or out of order costs no download, and
        // a retry fetches only it again.
        auto signature = install::fetch_patch_signature(url, cancel);
        if (!signature) return failed(UpdateStep::PatchDownload, signature.error());
        if (auto r = install::check_patch_order(url, *signature, newest); !r)
            return failed(UpdateStep::PatchOrder, r.error());
        // Download, unpack and record run strictly in this order. The first failing step returns
        // at once, so later patches are not attempted, while the patches already recorded stay
        // recorded.
        auto fetched = install::fetch_patch(progress, url, *signature, cancel);
        if (!fetched) return failed(UpdateStep::PatchDownload, fetched.error());
        if (auto r = install::unpack_patch(progress, cancel); !r)
            return failed(UpdateStep::PatchUnpack, r.error());
        if (auto r = install::record_patch(url, *fetched, newest); !r)
            return failed(UpdateStep::PatchRecord, r.error());
        // A patch without a signing time leaves newest as it was.
        newest = std::max(newest, fetched->signed_at.value_or(0));
    }
    return {};
}

std::expected<void, UpdateFailure> update_launcher(const SelfUpdateJob& job,
                                                   const Sender<appcore::Progress>& progress,
                                                   const CancelToken& cancel) {
    // A refused update host is reported as a download failure before any transfer starts.
    if (!job.host) return failed(UpdateStep::LauncherDownload, job.host.error());
    auto fresh = install::fetch_new_launcher(progress, *job.host, job.version, cancel);
    if (!fresh) return failed(UpdateStep::LauncherDownload, fresh.error());
    // Only a swap failure is logged here; a download failure is returned without a log line.
    if (auto r = install::swap_executable(*fresh, job.own_name); !r) {
        appcore::log::error("launcher::network::master_client", "Error while updating launcher: {}",
                            r.error().detail);
        return failed(UpdateStep::LauncherSwap, r.error());
    }
    appcore::log::info("launcher::network::master_client",
                       "Swapped in launcher {} as {}; the previous one is kept as {}.bak", job.version,
                       job.own_name, job.own_name);
    return {};
}

void run_update(const UpdateJob& job, const Sender<appcore::Progress>& progress,
                const Sender<UpdateEvent>& events, const CancelToken& cancel) {
    // Finished is built up front so that each path ends by sending exactly one of it.
    UpdateEvent finished{UpdateEvent::Kind::Finished};
    // A default std::expected<void, ...> holds success, so with check_writable false the work goes
    // straight on.
    std::expected<void, UpdateFailure> outcome;
    if (job.check_writable) outcome = check_folders();
    // A self-update job replaces the game update for this run. Planned is sent at once because no
    // further check comes before the download.
    if (outcome && job.self_update) {
        events.send(UpdateEvent{UpdateEvent::Kind::Planned});
        outcome = update_launcher(*job.self_update, progress, cancel);
        // launcher_swapped is true only when both the download and the swap succeeded.
        finished.launcher_swapped = outcome.has_value();
    } else if (outcome) {
        outcome = update_game(job, progress, events, cancel);
    }
    if (!outcome) finished.failure = std::move(outcome.error());
    events.send(std::move(finished));
}

} // namespace velmora::flows
