/*
 * Gives "win64" when a SysWOW64 folder sits under SystemRoot, else "win32", also for an unset or
 * empty SystemRoot.
 */
#include "utils/platform_key.hpp"

#include "appcore/fs.hpp"
#include "platform/platform.hpp"

namespace velmora {

std::string platform_key() {
    auto root = platform::get_env("SystemRoot");
    if (root && !root->empty() && fs::is_directory(*root + "/SysWOW64")) return "win64";
    return "win32";
}

} // namespace velmora
