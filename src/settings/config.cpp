/*
 * Reads and writes the INI store behind ConfigFile: parse_ini turns text into a section-to-key
 * map, serialize_ini turns the map back into text, and load_config and save_config tie both to
 * files. A file that fails the UTF-8 check or the parse loads as an empty document marked invalid,
 * and save_config refuses to write it. The typed getters all go through find and return the
 * caller's default when a value is absent or does not parse whole. The setters all go through
 * set_text, which sets modified so that the next save_config writes the file.
 */
#include "settings/config.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "utils/text.hpp"

namespace velmora::settings {

namespace {
constexpr std::string_view CONFIG_LOG = "launcher::settings::config";

// Accepts only text that from_chars consumes entirely, so "12abc" or "1 " give nullopt; an
// out-of-range number fails through r.ec, so "99999999999999999999" read as int64 gives nullopt.
template <class T> std::optional<T> parse_number(std::string_view s) {
    T value{};
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if constexpr (std::is_unsigned_v<T>) {
        // from_chars reads no sign for unsigned types, so a single '+' is dropped here; "++5"
        // still has a '+' after the skip and fails.
        if (first != last && *first == '+') ++first;
    } else if constexpr (std::is_integral_v<T>) {
        // from_chars takes "-" but not "+"; a lone sign is still rejected below.
        if (first != last && *first == '+' && first + 1 != last && first[1] != '-') ++first;
    }
    // Reached by an empty string, or by a lone "+" once the skip above has run.
    if (first == last) return std::nullopt;
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        r = std::from_chars(first, last, value, std::chars_format::general);
    else
        r = std::from_chars(first, last, value);
    if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
    // from_chars reads "nan" and "inf"; no setting means either, and neither survives a conversion.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// "+1.5" gives 1.5; "+-1" and "++1" give nullopt before parsing; "-2" goes straight to from_chars.
std::optional<double> parse_float(std::string_view s) {
    // from_chars rejects a leading "+", which decimal floating-point text allows.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
    }
    return parse_number<double>(s);
}
} // namespace

// Lines before any header go to DEFAULT_SECTION. A repeated key keeps its last value.
Result<IniDocument> parse_ini(std::string_view text) {
    // Editors on Windows may save a byte-order mark; it would glue itself to the first line.
    text = utils::text::without_utf8_bom(text);
    IniDocument doc;
    std::string current(DEFAULT_SECTION);
    std::size_t line_no = 0;
    std::size_t pos = 0;
    // The <= makes the text after the last newline count as a line even when it is empty; setting
    // pos to size + 1 is what ends the loop.
    while (pos <= text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Everything from the first ';' or '#' is cut, inside a value too, so "name=a#b" stores
        // "a".
        if (auto c = line.find_first_of(";#"); c != std::string_view::npos) line = line.substr(0, c);
        line = utils::text::trim(line);
        // A byte-order mark is nothing wherever a line starts, not only at the top of the file: a
        // key that began with one would be written first and read back without it.
        for (auto bare = utils::text::without_utf8_bom(line); bare.size() != line.size();
             bare = utils::text::without_utf8_bom(line))
            line = utils::text::trim(bare);
        if (line.empty()) continue;
        if (line.front() == '[') {
            // The last ']' closes the header, so "[a]b]" names the section "a]b", and any text
            // after it is dropped.
            auto close = line.rfind(']');
            if (close == std::string_view::npos)
                return fail(ErrorKind::Invalid, fmt::format("line {}: section header without ']'", line_no));
            current = std::string(utils::text::trim(line.substr(1, close - 1)));
            continue;
        }
        // The first '=' or ':' splits the line: "a:b=c" gives the key "a" and the value "b=c".
        auto delim = line.find_first_of("=:");
        if (delim == std::string_view::npos) {
            // A line such as "flag" becomes a key with no value, which serialize_ini writes back
            // bare.
            doc[current][std::string(line)] = std::nullopt;
            continue;
        }
        auto key = utils::text::trim(line.substr(0, delim));
        if (key.empty()) return fail(ErrorKind::Invalid, fmt::format("line {}: empty key", line_no));
        doc[current][std::string(key)] = std::string(utils::text::trim(line.substr(delim + 1)));
    }
    return doc;
}

// Sections and keys come out in the maps' sorted order, and only what parse_ini kept is written,
// so comments are not reproduced. Sections other than the default one are skipped when they have
// no keys.
std::string serialize_ini(const IniDocument& doc) {
    std::string out;
    auto write_entries = [&](const IniSection& section) {
        for (const auto& [key, value] : section) {
            out += key;
            if (value) {
                out += '=';
                out += *value;
            }
            out += "\r\n";
        }
    };
    if (auto it = doc.find(DEFAULT_SECTION); it != doc.end()) write_entries(it->second);
    for (const auto& [name, section] : doc) {
        if (name == DEFAULT_SECTION || section.empty()) continue;
        out += "[" + name + "]\r\n";
        write_entries(section);
    }
    return out;
}

// No UTF-8 check is done here. A parse failure gives an empty document that is marked invalid and
// has no path.
ConfigFile config_from_text(std::string_view text) {
    ConfigFile cfg;
    if (auto doc = parse_ini(text)) {
        cfg.document = std::move(*doc);
    } else {
        cfg.invalid = true;
        appcore::log::error(CONFIG_LOG, "Invalid settings text at {}", doc.error().detail);
    }
    return cfg;
}

// The path is set before any early return, so a later save knows where to write.
ConfigFile load_config(const std::string& path) {
    ConfigFile cfg;
    cfg.path = path;
    if (path.empty()) return cfg; // no file to read (no per-user folder): never a path from the root
    auto data = appcore::fs::read_file(path);
    if (!data) return cfg; // a missing file is an empty document; a save creates it
    if (!utils::text::is_valid_utf8(*data)) {
        cfg.invalid = true;
        appcore::log::error(
            CONFIG_LOG, "Config file '{}' is not UTF-8 text; it is read as empty and will not be overwritten",
            path);
        return cfg;
    }
    if (auto doc = parse_ini(*data)) {
        cfg.document = std::move(*doc);
    } else {
        cfg.invalid = true;
        appcore::log::error(
            CONFIG_LOG, "Config file '{}' is invalid at {}; it is read as empty and will not be overwritten",
            path, doc.error().detail);
    }
    return cfg;
}

// The checks run in this order: an unmodified document succeeds without touching the disk, even
// when it has no path or is invalid. A failed write leaves modified set, so a later call tries
// again.
Result<> save_config(ConfigFile& config) {
    if (!config.modified) return {};
    if (config.path.empty()) return fail(ErrorKind::NotFound, "the document has no file");
    if (config.invalid) {
        appcore::log::error(CONFIG_LOG,
                            "Not saving '{}': the file on disk could not be parsed and is kept as it is",
                            config.path);
        return fail(ErrorKind::Invalid, config.path + " could not be parsed and is kept as it is");
    }
    if (auto r = appcore::fs::write_file_atomic(config.path, serialize_ini(config.document)); !r) {
        appcore::log::error(CONFIG_LOG, "Failed to save config '{}': {}", config.path, r.error().detail);
        return r;
    }
    config.modified = false;
    return {};
}

// std::less<> lets both maps be searched with string_views. A key parsed without '=' is present
// but holds no value, so it also gives nullopt.
std::optional<std::string> ConfigFile::find(std::string_view section, std::string_view key) const {
    auto s = document.find(section);
    if (s == document.end()) return std::nullopt;
    auto k = s->second.find(key);
    if (k == s->second.end()) return std::nullopt;
    return k->second;
}

// Only "true" or "false", in any ASCII case, count; "1", "yes" or an empty value return def.
bool ConfigFile::get_bool(std::string_view section, std::string_view key, bool def) const {
    auto v = find(section, key);
    if (!v) return def;
    auto lower = utils::text::to_lower_ascii(*v);
    if (lower == "true") return true;
    if (lower == "false") return false;
    return def;
}

std::int64_t ConfigFile::get_int(std::string_view section, std::string_view key, std::int64_t def) const {
    auto v = find(section, key);
    if (!v) return def;
    return parse_number<std::int64_t>(*v).value_or(def);
}

std::uint64_t ConfigFile::get_uint(std::string_view section, std::string_view key, std::uint64_t def) const {
    auto v = find(section, key);
    // A leading '-' is rejected before parsing, so even "-0" returns def.
    if (!v || (!v->empty() && v->front() == '-')) return def;
    return parse_number<std::uint64_t>(*v).value_or(def);
}

double ConfigFile::get_float(std::string_view section, std::string_view key, double def) const {
    auto v = find(section, key);
    if (!v) return def;
    return parse_float(*v).value_or(def);
}

std::string ConfigFile::get_text(std::string_view section, std::string_view key, std::string_view def) const {
    auto v = find(section, key);
    return v ? *v : std::string(def);
}

// Sets modified even when the value is unchanged; callers that want to avoid a write compare with
// find first.
void ConfigFile::set_text(std::string_view section, std::string_view key, std::string_view value) {
    document[std::string(section)][std::string(key)] = std::string(value);
    modified = true;
}

void ConfigFile::set_bool(std::string_view section, std::string_view key, bool value) {
    set_text(section, key, value ? "true" : "false");
}

void ConfigFile::set_int(std::string_view section, std::string_view key, std::int64_t value) {
    set_text(section, key, std::to_string(value));
}

} // namespace velmora::settings
