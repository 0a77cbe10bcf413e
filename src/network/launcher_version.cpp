/*
 * Reads a version text as one number by dropping its dots and parsing the remaining digits, and
 * compares two such numbers; both comparisons treat an unreadable side as neither equal nor newer.
 */
#include "network/launcher_version.hpp"

#include <charconv>
#include <string>

namespace velmora::network {

std::optional<std::uint16_t> launcher_version_number(std::string_view version) {
    std::string digits;
    for (char c : version) {
        if (c == '.') continue;
        if (c < '0' || c > '9') return std::nullopt;
        digits += c;
    }
    std::uint16_t number = 0;
    // from_chars refuses an empty string and a value above 65535, so "..." or "70000" gives
    // nothing, while "1.0.0" gives 100.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

bool same_launcher_version(std::string_view a, std::string_view b) {
    const auto x = launcher_version_number(a), y = launcher_version_number(b);
    return x && y && *x == *y;
}

bool newer_launcher_version(std::string_view candidate, std::string_view current) {
    const auto x = launcher_version_number(candidate), y = launcher_version_number(current);
    return x && y && *x > *y;
}

} // namespace velmora::network
