#pragma once
// The hand-over between an old launcher and the new one a self-update swapped in, so that an update
// can never leave the player without a working launcher:
// - the old launcher starts the new executable with AFTER_SELF_UPDATE_ARG and waits;
// - the new launcher confirms, once its window is up, by creating own name + ".started";
// - without a confirmation in time the old launcher puts ".bak" back, records the version as failed
//   in launcher.cfg (it is not installed again) and starts the restored launcher.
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
inline constexpr std::chrono::seconds CONFIRM_TIMEOUT{30};
// launcher.cfg, section "General": the launcher version that did not start after a self-update.
inline constexpr std::string_view FAILED_VERSION_KEY = "failed launcher version";

// True when the command line carries AFTER_SELF_UPDATE_ARG.
bool started_by_self_update(int argc, char** argv);

// The confirmation file of the executable `own_name` (a bare name in the working folder).
std::string confirmation_file(const std::string& own_name);

// New launcher: tells the waiting old one that it came up.
Result<> confirm_started(const std::string& own_name);

// The version recorded as failed, if any.
std::optional<std::string> failed_launcher_version(const settings::ConfigFile& launcher_cfg);

enum class HandOver { Confirmed, RolledBack, RollbackFailed };

// Old launcher, after its window is gone: starts `own_path` (the new executable) and waits up to
// `timeout` for its confirmation. Without one, rolls back to own_name + ".bak" (the failed file is
// kept as own_name + ".failed"), records `version` as failed and starts the restored launcher.
HandOver hand_over_to_new_launcher(const std::string& own_path, const std::string& own_name,
                                   const std::string& version,
                                   std::chrono::milliseconds timeout = CONFIRM_TIMEOUT);

} // namespace velmora::install
