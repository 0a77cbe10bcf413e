/*
 * Tells 64-bit from 32-bit Windows by whether %SystemRoot%/SysWOW64 is a folder; a file-system
 * error counts as absent.
 */
#include "platform/platform_key.hpp"

#include <filesystem>

#include "platform/platform.hpp"

namespace velmora::platform {

std::string platform_key() {
    auto root = get_env("SystemRoot");
    std::error_code ec;
    if (root && !root->empty() && std::filesystem::is_directory(to_path(*root + "/SysWOW64"), ec))
        return "win64";
    return "win32";
}

} // namespace velmora::platform
