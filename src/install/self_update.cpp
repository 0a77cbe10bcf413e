#include "install/self_update.hpp"

#include <filesystem>
#include <thread>

#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "settings/documents.hpp"

namespace velmora::install {

namespace {

constexpr std::string_view SELF_UPDATE_LOG = "launcher::install::self_update";
constexpr std::chrono::milliseconds POLL{100};

bool has_arg(int argc, char** argv, std::string_view wanted) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::string_view(argv[i]) == wanted) return true;
    return false;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(platform::to_path(path), ec);
}

// Waits out a file a scanner holds for a moment, as every rename of the launcher's files does.
Result<> rename(const std::string& from, const std::string& to,
                const platform::RetrySchedule& schedule = {}) {
    return platform::rename_path(from, to, schedule);
}

// Takes the confirmation, so that it cannot vouch for a later start.
bool take_confirmation(const std::string& confirmation) {
    if (!exists(confirmation)) return false;
    platform::remove_quietly(confirmation);
    return true;
}

bool wait_for_confirmation(const std::string& confirmation, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (take_confirmation(confirmation)) return true;
        std::this_thread::sleep_for(POLL);
    }
    return take_confirmation(confirmation);
}

// The old launcher closed its log at shutdown; the rollback continues the file the new launcher
// wrote, so that one log tells the whole story.
class RollbackLog {
public:
    RollbackLog() { appcore::log::open(appcore::log::LAUNCHER_LOG, appcore::log::OpenMode::Append); }
    ~RollbackLog() { appcore::log::close(); }
    RollbackLog(const RollbackLog&) = delete;
    RollbackLog& operator=(const RollbackLog&) = delete;
};

// Nothing is restored while the new launcher may still run: two launchers would update the same
// files. Ending it also frees its file, which Windows would not let a rename replace.
bool end_new_launcher(platform::ChildProcess& child) {
    if (!child.running()) {
        appcore::log::info(SELF_UPDATE_LOG, "The new launcher had exited already");
        return true;
    }
    if (auto ended = child.terminate_and_wait(END_TIMEOUT); !ended) {
        appcore::log::error(SELF_UPDATE_LOG, "Unable to end the new launcher: {}; it stays in place",
                            ended.error().detail);
        return false;
    }
    appcore::log::info(SELF_UPDATE_LOG, "Ended the new launcher");
    return true;
}

// The failed file steps aside under ".failed", kept for a look and replaced next time; when that
// name is taken by something it cannot replace (an earlier failed launcher still running on
// Windows, a folder), it tries ".failed-1", ".failed-2", ...
Result<std::string> step_aside(const std::string& own_name) {
    Result<> moved;
    for (int i = 0; i <= MORE_FAILED_NAMES; ++i) {
        const std::string aside = own_name + ".failed" + (i == 0 ? "" : "-" + std::to_string(i));
        // A name that is held goes over to the next one at once, the last one waits.
        const bool last = i == MORE_FAILED_NAMES;
        moved = rename(own_name, aside,
                       last ? platform::RetrySchedule{}
                            : platform::RetrySchedule{.budget = std::chrono::milliseconds{0}});
        if (moved) return aside;
    }
    return std::unexpected(moved.error());
}

// ".bak" takes the launcher's name again. Nothing is moved before ".bak" is known to exist:
// without it the new file is the only launcher left. Windows allows renaming an executable that is
// still running. Returns the failed file's new name.
Result<std::string> restore_backup(const std::string& own_name) {
    const std::string bak = own_name + ".bak";
    if (!exists(bak)) return fail(ErrorKind::NotFound, bak + " is missing");
    std::string aside;
    if (exists(own_name)) {
        auto moved = step_aside(own_name);
        if (!moved) return std::unexpected(moved.error());
        aside = *moved;
    }
    if (auto back = rename(bak, own_name); !back) {
        if (!aside.empty()) (void)rename(aside, own_name); // the new file is better than none
        return std::unexpected(back.error());
    }
    return aside;
}

// Through the documents' owner like every other launcher.cfg write; the launcher that wrote the
// file last has been ended by now, so this is the only writer.
Result<> record_failed_version(const std::string& version) {
    settings::Documents documents;
    documents.load_launcher(settings::standard_document_paths().launcher);
    const settings::StoredValue failed[] = {{"General", FAILED_VERSION_KEY, version}};
    return documents.store_launcher_values(failed);
}

HandOver roll_back(const std::string& own_path, const std::string& own_name, const std::string& version) {
    auto aside = restore_backup(own_name);
    if (!aside) {
        appcore::log::error(SELF_UPDATE_LOG,
                            "Unable to restore the previous launcher: {}; the new one stays in place",
                            aside.error().detail);
        return HandOver::RollbackFailed;
    }
    if (aside->empty())
        appcore::log::info(SELF_UPDATE_LOG, "Restored the previous launcher; the new file was gone already");
    else
        appcore::log::info(SELF_UPDATE_LOG, "Restored the previous launcher; the failed one is kept as {}",
                           *aside);
    if (auto recorded = record_failed_version(version); !recorded)
        appcore::log::error(SELF_UPDATE_LOG, "Unable to record launcher version {} as failed: {}", version,
                            recorded.error().detail);
    else
        appcore::log::info(SELF_UPDATE_LOG,
                           "Recorded launcher version {} as failed; it is not installed again", version);
    // The restored launcher skips self-updates in its run too, even if launcher.cfg could not be
    // written: no loop either way. Logged before the start, so its own lines follow these.
    appcore::log::info(SELF_UPDATE_LOG, "Starting the restored launcher");
    const std::string self_update(AFTER_SELF_UPDATE_ARG), rollback(AFTER_ROLLBACK_ARG);
    if (auto started = platform::start_detached(own_path, {self_update, rollback}); !started) {
        appcore::log::error(SELF_UPDATE_LOG, "Unable to start the restored launcher: {}",
                            started.error().detail);
        return HandOver::RollbackFailed;
    }
    return HandOver::RolledBack;
}

} // namespace

StartReason start_reason(int argc, char** argv) {
    if (has_arg(argc, argv, AFTER_ROLLBACK_ARG)) return StartReason::Rollback;
    if (has_arg(argc, argv, AFTER_SELF_UPDATE_ARG)) return StartReason::SelfUpdate;
    return StartReason::Player;
}

std::string confirmation_file(const std::string& own_name) {
    return own_name + ".started";
}

Result<> confirm_started(const std::string& own_name) {
    return appcore::fs::write_file_atomic(confirmation_file(own_name), "started\n");
}

std::optional<std::string> failed_launcher_version(const settings::ConfigFile& launcher_cfg) {
    auto version = launcher_cfg.find("General", FAILED_VERSION_KEY);
    if (!version || version->empty()) return std::nullopt;
    return version;
}

void log_start_after_rollback() {
    const auto cfg = settings::load_config(settings::standard_document_paths().launcher);
    appcore::log::warn(SELF_UPDATE_LOG, "Running again after the failed self-update to launcher {}",
                       failed_launcher_version(cfg).value_or("(no version recorded)"));
}

HandOver hand_over_to_new_launcher(const std::string& own_path, const std::string& own_name,
                                   const std::string& version, std::chrono::milliseconds timeout) {
    const std::string confirmation = confirmation_file(own_name);
    platform::remove_quietly(confirmation); // a stale one must not vouch for this start
    auto child = platform::ChildProcess::start(own_path, {std::string(AFTER_SELF_UPDATE_ARG)});
    if (child && wait_for_confirmation(confirmation, timeout)) return HandOver::Confirmed;

    RollbackLog rollback_log;
    if (!child) {
        appcore::log::error(SELF_UPDATE_LOG, "Unable to start the new launcher {}: {}", own_path,
                            child.error().detail);
    } else {
        appcore::log::error(SELF_UPDATE_LOG, "The new launcher {} did not confirm its start within {:g} s",
                            version, std::chrono::duration<double>(timeout).count());
        if (!end_new_launcher(*child)) return HandOver::RollbackFailed;
        platform::remove_quietly(confirmation); // one that came while it was ended vouches for nothing
    }
    return roll_back(own_path, own_name, version);
}

} // namespace velmora::install
