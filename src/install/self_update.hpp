#pragma once
// The hand-over between an old launcher and the new one a self-update swapped in, so that an update
// can never leave the player with two launchers or none:
// - the old launcher starts the new executable with AFTER_SELF_UPDATE_ARG, keeps a hold on its
//   process and waits;
// - the new launcher confirms by creating own name + ".started" once its window shows its first
//   frame and its status request is on its way: a crash or a hang before that point counts as a
//   failed start. The server's answer is not waited for: a slow status server says nothing about
//   the new launcher and must not roll a good one back;
// - without a confirmation in time the old launcher ends the new one, puts ".bak" back, records
//   the version as failed in launcher.cfg (it is not installed again), starts the restored
//   launcher with AFTER_ROLLBACK_ARG too, and logs each step to launcher.log.
// A launcher started with AFTER_SELF_UPDATE_ARG never self-updates again in that run, so a server
// that announces a version it does not serve causes no update loop.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "settings/config.hpp"
#include "utils/result.hpp"

namespace velmora::install {

inline constexpr std::string_view AFTER_SELF_UPDATE_ARG = "--after-self-update";
// Given after AFTER_SELF_UPDATE_ARG to the launcher a rollback restored: it continues the log the
// rollback wrote. A launcher that knows only the first argument still never self-updates in that run.
inline constexpr std::string_view AFTER_ROLLBACK_ARG = "--after-rollback";
inline constexpr std::chrono::seconds CONFIRM_TIMEOUT{30};
// How long a new launcher that did not confirm may take to be gone once it is ended.
inline constexpr std::chrono::seconds END_TIMEOUT{10};
// Other names the failed file tries when ".failed" cannot be replaced: ".failed-1" up to this.
inline constexpr int MORE_FAILED_NAMES = 5;
// launcher.cfg, section "General": the launcher version that did not start after a self-update.
inline constexpr std::string_view FAILED_VERSION_KEY = "failed launcher version";

enum class StartReason {
    Player,     // no hand-over argument
    SelfUpdate, // the new launcher of a self-update: confirms its start
    Rollback,   // the launcher a rollback restored: continues the log, does not confirm
};

// From the exact hand-over arguments on the command line.
StartReason start_reason(int argc, char** argv);

// The confirmation file of the executable `own_name` (a bare name in the working folder).
std::string confirmation_file(const std::string& own_name);

// New launcher: tells the waiting old one that it came up.
Result<> confirm_started(const std::string& own_name);

// The version recorded as failed, if any.
std::optional<std::string> failed_launcher_version(const settings::ConfigFile& launcher_cfg);

// Restored launcher, right after its log is open: notes that it runs again after the failed
// self-update (the version as launcher.cfg recorded it).
void log_start_after_rollback();

enum class HandOver { Confirmed, RolledBack, RollbackFailed };

// Old launcher, after its window is gone and its log closed: starts `own_path` (the new
// executable) and waits up to `timeout` for its confirmation. Without one, ends the new launcher,
// rolls back to own_name + ".bak" (the failed file is kept as own_name + ".failed", or ".failed-N"
// when that name cannot be replaced), records `version` as failed and starts the restored
// launcher, appending each step to launcher.log. Without a ".bak", or when the new launcher
// cannot be ended, nothing is moved.
HandOver hand_over_to_new_launcher(const std::string& own_path, const std::string& own_name,
                                   const std::string& version,
                                   std::chrono::milliseconds timeout = CONFIRM_TIMEOUT);

} // namespace velmora::install
