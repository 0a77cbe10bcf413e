#include "platform/single_instance.hpp"

#include <system_error>

#include "platform/platform.hpp"

namespace velmora::platform {

std::filesystem::path canonical_folder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(to_path(folder), ec);
    if (ec) abs = to_path(folder);
    std::filesystem::path canonical = std::filesystem::weakly_canonical(abs, ec);
    std::filesystem::path p = (ec ? abs.lexically_normal() : canonical).make_preferred();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path(); // a trailing separator
    return p;
}

} // namespace velmora::platform
