#pragma once
// The install layout: everything is relative to the working folder, the client lives in "tes3mp/",
// and the engine's per-user folder sits under the user's Documents.
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::appcore::paths {

inline constexpr std::string_view CLIENT_DIR = "tes3mp/";

// "tes3mp/" + name, plain concatenation.
std::string client_path(std::string_view name);
// Documents + "My Games/OpenMW" (Windows: "My Games\OpenMW"). Empty when no Documents or
// profile folder can be resolved.
std::string user_config_dir();
// The engine's screenshot folder inside user_config_dir(); empty when that is.
std::string screenshots_dir();
// The working folder with one "\" appended: the prefix of absolute mod paths in openmw.cfg.
std::string launcher_dir_prefix();
// The launcher's log (launcher.log in the working folder) as a full path, as the player finds it.
std::string launcher_log_path();
// Opens a file, folder or address with the desktop's default handler, detached, never through a
// shell.
Result<> open_path(const std::string& target);

} // namespace velmora::appcore::paths
