/*
 * Splits Windows' proxy and bypass strings on ';' and whitespace, then picks the address one
 * scheme uses and turns the bypass entries into libcurl's comma-separated list.
 */
#include "platform/system_proxy.hpp"

#include <vector>

#include "utils/text.hpp"

namespace velmora::platform {

namespace {

std::vector<std::string> entries(std::string_view list) {
    std::vector<std::string> out;
    std::string current;
    for (char c : list) {
        if (c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // Runs of separators give no empty entries.
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

} // namespace

std::optional<std::string> proxy_for_scheme(std::string_view list, std::string_view scheme) {
    std::optional<std::string> any_scheme;
    for (const auto& entry : entries(list)) {
        auto eq = entry.find('=');
        if (eq == std::string::npos) {
            if (!any_scheme) any_scheme = entry;
            continue;
        }
        // For "http=a:1 b:2" and "https", the named entry does not match, so "b:2" is returned; an
        // entry with nothing after '=' is passed over.
        if (utils::text::iequals_ascii(std::string_view(entry).substr(0, eq), scheme) &&
            eq + 1 < entry.size())
            return entry.substr(eq + 1);
    }
    return any_scheme;
}

std::string no_proxy_from_bypass(std::string_view bypass) {
    std::string out = "localhost,127.0.0.1,::1";
    for (auto entry : entries(bypass)) {
        if (entry.starts_with("*.")) entry.erase(0, 2);
        // "*.x.org;<local>" adds only "x.org". An entry holding a comma would be split in
        // libcurl's list, so it is dropped.
        if (entry.empty() || entry.find_first_of("*<>,") != std::string::npos) continue;
        out += ',';
        out += entry;
    }
    return out;
}

} // namespace velmora::platform
