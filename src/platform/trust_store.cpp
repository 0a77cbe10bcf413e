/*
 * Walks the candidate paths in order and returns the first that is a regular, non-empty file; a
 * failed filesystem check counts against that candidate.
 */
#include "platform/trust_store.hpp"

#include <filesystem>
#include <system_error>

namespace velmora::platform {

std::optional<std::string> first_ca_bundle(std::span<const std::string_view> candidates) {
    for (auto candidate : candidates) {
        const std::filesystem::path p{std::string(candidate)};
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec) && std::filesystem::file_size(p, ec) > 0 && !ec)
            return std::string(candidate);
    }
    return std::nullopt;
}

} // namespace velmora::platform
