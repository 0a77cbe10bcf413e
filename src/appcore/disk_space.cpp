#include "appcore/disk_space.hpp"

#include <filesystem>
#include <system_error>

#include "platform/platform.hpp"

namespace velmora::appcore {

std::uint64_t space_needed(std::uint64_t bytes) {
    const std::uint64_t margin = SPACE_MARGIN + bytes / SPACE_MARGIN_SHARE;
    return bytes > UINT64_MAX - margin ? UINT64_MAX : bytes + margin;
}

std::optional<SpaceShortage> check_free_space(const std::string& path, std::uint64_t bytes) {
    std::filesystem::path at = std::filesystem::absolute(platform::to_path(path.empty() ? "." : path));
    std::error_code ec;
    // The target may not exist yet (a folder made with the first entry): ask its volume through the
    // nearest parent that does.
    while (!std::filesystem::exists(at, ec) && at.has_parent_path() && at.parent_path() != at)
        at = at.parent_path();
    const auto space = std::filesystem::space(at, ec);
    if (ec) return std::nullopt;
    const std::uint64_t needed = space_needed(bytes);
    if (space.available >= needed) return std::nullopt;
    return SpaceShortage{needed, space.available};
}

Error space_error(const SpaceShortage& shortage, std::string detail) {
    Error e{std::move(detail), ErrorKind::NoSpace};
    e.needed = shortage.needed;
    e.available = shortage.available;
    return e;
}

} // namespace velmora::appcore
