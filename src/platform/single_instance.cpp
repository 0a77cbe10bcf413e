/*
 * Builds the lock file's path by joining the folder, or "." when it is empty, with LOCK_FILE_NAME.
 */
#include "platform/single_instance.hpp"

#include "platform/platform.hpp"

namespace velmora::platform {

std::string lock_file_path(const std::string& folder) {
    return from_path(to_path(folder.empty() ? std::string(".") : folder) /
                     to_path(std::string(LOCK_FILE_NAME)));
}

} // namespace velmora::platform
