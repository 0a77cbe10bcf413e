#pragma once
// Game update and launcher self-update: which patches to install (decided once per run on the main
// thread), the background task that downloads and unpacks them in order, and the task that swaps
// the launcher's own executable for a newer one.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "appcore/task_status.hpp"
#include "network/master_client.hpp"

namespace velmora::install {

inline constexpr std::string_view PATCH_ARCHIVE = "tes3mp/update/patch.zip";

// A real write probe (create, write, delete) in the launcher's folder and in tes3mp/, before an
// update writes there: the final record to show when one cannot be written (Program Files without
// elevation), else nothing. A missing tes3mp/ is left to the game files check.
std::optional<TaskStatus> check_install_writable();

// The patch URLs of `platform_key` not yet installed, in list order, after the installed patches
// file was read, a pending openmw.cfg patch applied and, when nothing is pending, the client folder
// found. Otherwise the final record to show (done set, error texts). Creates the update work folder.
std::expected<std::vector<std::string>, TaskStatus> plan_game_update(const network::Api& api,
                                                                     std::string_view platform_key);

// Background task: downloads and unpacks `urls` in order, recording each installed patch; ends with
// one record with `done` set (error texts when a step failed).
void update_game(Sender<TaskStatus> sender, std::vector<std::string> urls, const CancelToken& cancel);

// The host the new launcher comes from: "updateAddress", else the built-in update host.
std::string launcher_update_host(const network::Api& api);

// The address of a launcher file on the update host. The Windows names hold spaces, which are not
// allowed in an address and are sent as "%20".
std::string launcher_update_url(std::string_view host, std::string_view remote_path);

// Swaps `fresh` in under `own_name`; the old file is kept as own_name + ".bak" and put back when the
// second rename fails, so a launcher always remains. The new file gets its execute bits.
Result<> swap_executable(const std::string& fresh, const std::string& own_name);

// Background task: downloads the new launcher (`version` as announced), checks it (whole length,
// executable format, signature when a key is set), and swaps it in under `own_name` (a bare file
// name in the working folder), keeping the old one as own_name + ".bak". The final record has
// `done`, and `success` when the swap happened.
void update_launcher(Sender<TaskStatus> sender, std::string host, std::string version, std::string own_name,
                     const CancelToken& cancel);

} // namespace velmora::install
