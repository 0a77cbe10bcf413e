#include "appcore/disk_space.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "appcore/task_status.hpp"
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

std::string size_text(std::uint64_t bytes) {
    static const char* const units[] = {"Б", "КБ", "МБ", "ГБ", "ТБ", "ПБ", "ЭБ"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0 || value >= 100.0)
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    std::string out = text;
    // Russian writes a decimal comma.
    if (auto dot = out.find('.'); dot != std::string::npos) out[dot] = ',';
    return out;
}

std::string_view space_message(const SpaceShortage& shortage) {
    return lasting_text("Недостаточно места на диске!\nНужно: " + size_text(shortage.needed) +
                            ", свободно: " + size_text(shortage.available) + ".",
                        "Недостаточно места на диске!");
}

} // namespace velmora::appcore
