/*
 * Checks whether a proposed launcher version reads as newer than every version in use, by the
 * launcher's own rule of digits with the dots removed. When it does not, it proposes versions that
 * would. version_refusal finds the newest version of the field that parses, compares the proposal
 * with it, and on refusal asks versions_after. versions_after offers the next version in line and
 * a widened form of the proposal, without duplicates.
 */
#include "release_versions.hpp"

#include <algorithm>
#include <cstdint>

#include "network/launcher_version.hpp"

namespace velmora::release {

namespace {

// "1.1.10" → "1.1.11": the last part counted on keeps the digits before it, so the number grows.
std::optional<std::string> next_in_line(const std::string& current) {
    const auto dot = current.rfind('.');
    // Without a dot the whole string is the last part: "9" becomes "10".
    const std::string head = dot == std::string::npos ? "" : current.substr(0, dot + 1);
    const std::string last = dot == std::string::npos ? current : current.substr(dot + 1);
    // A last part longer than five digits is not counted on.
    if (last.empty() || last.size() > 5) return std::nullopt;
    const std::string next = head + std::to_string(std::stoul(last) + 1);
    // Kept only if launchers would read it as newer, so a count that leaves the readable range is
    // dropped.
    if (!network::newer_launcher_version(next, current)) return std::nullopt;
    return next;
}

// "1.2.0" after 1110 → "1.2.00" (1200): the proposed digits kept, the fewest digits added to its
// last part, and the smallest such number above `current`.
std::optional<std::string> widened(const std::string& proposed, std::uint32_t current) {
    const auto number = network::launcher_version_number(proposed);
    if (!number || *number == 0) return std::nullopt;
    std::uint64_t scale = 1;
    // Each pass adds one digit. For "1.2.0" (120) after 1110, the pass with no added digit spans
    // 120 to 120, which is not above 1110. The next spans 1200 to 1209, and max(1200, 1111) gives
    // 1200, so the tail is "0" and the result "1.2.00".
    for (int added = 0; added <= 5; ++added, scale *= 10) {
        const std::uint64_t low = *number * scale, high = low + scale - 1;
        // Once the lowest number in this width passes 65535, no wider form can be read either.
        if (low > 65535) return std::nullopt;
        if (high <= current) continue;
        const std::uint64_t value = std::max<std::uint64_t>(low, current + 1);
        std::string tail = added == 0 ? "" : std::to_string(value - low);
        // The tail is zero-padded to the added width: a value of 5 over low with two added digits
        // gives "05".
        tail.insert(0, static_cast<std::size_t>(added) - tail.size(), '0');
        const std::string candidate = proposed + tail;
        if (!network::launcher_version_number(candidate)) return std::nullopt;
        return candidate;
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> versions_after(const std::string& current, const std::string& proposed) {
    std::vector<std::string> out;
    const auto number = network::launcher_version_number(current);
    // A current version that does not parse gets no suggestions.
    if (!number) return out;
    if (auto next = next_in_line(current)) out.push_back(*next);
    if (auto wide = widened(proposed, *number); wide && std::find(out.begin(), out.end(), *wide) == out.end())
        out.push_back(*wide);
    return out;
}

std::optional<std::string> version_refusal(const std::string& proposed,
                                           const std::vector<std::string>& field) {
    const auto number = network::launcher_version_number(proposed);
    if (!number)
        return "\"" + proposed +
               "\" is no launcher version: launchers read digits and dots as one number of at "
               "most 65535, and would never install it";
    const std::string* newest = nullptr;
    // Field versions that do not parse are ignored. An empty field, or one where none parse,
    // refuses nothing.
    for (const auto& v : field) {
        const auto n = network::launcher_version_number(v);
        if (n && (!newest || *n > *network::launcher_version_number(*newest))) newest = &v;
    }
    if (!newest || network::newer_launcher_version(proposed, *newest)) return std::nullopt;
    std::string why = proposed + " reads as " + std::to_string(*number) + ", not above " + *newest + " (" +
                      std::to_string(*network::launcher_version_number(*newest)) +
                      "): launchers compare versions with the dots removed, so launchers at " + *newest +
                      " never install it";
    // Example: newest "1.1.10" (1110) against proposed "1.2" (12) suggests "1.1.11" and "1.200".
    const auto better = versions_after(*newest, proposed);
    if (better.empty()) return why + "; no version in these forms is newer";
    why += "; use ";
    for (std::size_t i = 0; i < better.size(); ++i) why += (i ? " or " : "") + better[i];
    return why;
}

} // namespace velmora::release
