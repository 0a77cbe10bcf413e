/*
 * Text helpers that turn os-release, /proc/cpuinfo and registry strings into parts of the machine
 * description; they read nothing from the system and take only the text the platform files pass
 * in. Each parser walks the lines and skips any it cannot use, so empty input gives empty results.
 */
#include "platform/machine_facts.hpp"

#include "utils/text.hpp"

namespace velmora::platform::machine_detail {

namespace {

std::string unquote(std::string_view v) {
    v = utils::text::trim(v);
    // Quotes are stripped only as a matching pair, so 'x" keeps both marks and is only trimmed.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A backslash is dropped and the character after it kept, so "a\"b" becomes a"b; a lone
        // backslash at the end stays.
        if (v[i] == '\\' && i + 1 < v.size()) ++i; // os-release escapes: \" \\ \$ \`
        out += v[i];
    }
    return out;
}

} // namespace

OsRelease parse_os_release(std::string_view text) {
    std::string pretty, name, version, version_id, build_id;
    for (const auto& raw : utils::text::split(text, '\n')) {
        std::string_view line = utils::text::trim(raw);
        if (line.empty() || line.front() == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        std::string value = unquote(line.substr(eq + 1));
        // Each assignment overwrites, so a later line with the same key wins.
        if (key == "PRETTY_NAME")
            pretty = value;
        else if (key == "NAME")
            name = value;
        else if (key == "VERSION")
            version = value;
        else if (key == "VERSION_ID")
            version_id = value;
        else if (key == "BUILD_ID")
            build_id = value;
    }
    OsRelease r;
    // Example: no PRETTY_NAME, NAME=Debian and VERSION=12 give "Debian 12"; without VERSION only
    // NAME is used, which may itself be empty.
    r.pretty_name = !pretty.empty() ? pretty : (version.empty() ? name : name + " " + version);
    r.version_id = !version_id.empty() ? version_id : build_id;
    return r;
}

std::string cpu_brand_from_cpuinfo(std::string_view text) {
    for (const auto& raw : utils::text::split(text, '\n')) {
        std::string_view line = raw;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // The first matching line returns, so only the first processor's model name is taken.
        if (utils::text::trim(line.substr(0, colon)) == "model name")
            return std::string(utils::text::trim(line.substr(colon + 1)));
    }
    return {};
}

unsigned processors_in_cpuinfo(std::string_view text) {
    unsigned n = 0;
    for (const auto& raw : utils::text::split(text, '\n')) {
        std::string_view line = raw;
        auto colon = line.find(':');
        if (colon != std::string_view::npos && utils::text::trim(line.substr(0, colon)) == "processor") ++n;
    }
    return n;
}

std::string windows_product_name(std::string_view product_name, unsigned build) {
    std::string name(product_name);
    // Windows 11 still calls itself "Windows 10" in the registry; its builds start at 22000.
    if (build >= 22000) {
        // Only the first occurrence is replaced; 10 is the length of "Windows 10".
        if (auto pos = name.find("Windows 10"); pos != std::string::npos) name.replace(pos, 10, "Windows 11");
    }
    return name;
}

std::string os_version_text(std::string_view version, std::string_view build) {
    return std::string(version) + " (" + std::string(build) + ")";
}

} // namespace velmora::platform::machine_detail
