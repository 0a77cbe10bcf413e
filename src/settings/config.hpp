#pragma once
// The INI store for launcher.cfg, the engine's settings.cfg and the client's
// tes3mp-client-default.cfg. The parse and save rules are fixed: the game client reads what we
// write back.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::settings {

inline constexpr std::string_view DEFAULT_SECTION = "default";

// section -> key -> optional value. Order carries no meaning.
using IniSection = std::map<std::string, std::optional<std::string>, std::less<>>;
using IniDocument = std::map<std::string, IniSection, std::less<>>;

struct ConfigFile {
    std::string path; // empty for the defaults document
    IniDocument document;
    bool modified = false;
    // The file exists but broke the parse rules: it reads as empty, and a save must never
    // replace it (the player's file stays byte for byte).
    bool invalid = false;

    bool get_bool(std::string_view section, std::string_view key, bool def) const;
    std::int64_t get_int(std::string_view section, std::string_view key, std::int64_t def) const;
    std::uint64_t get_uint(std::string_view section, std::string_view key, std::uint64_t def) const;
    double get_float(std::string_view section, std::string_view key, double def) const;
    std::string get_text(std::string_view section, std::string_view key, std::string_view def) const;
    // The raw value, absent when the section, the key or its value is missing.
    std::optional<std::string> find(std::string_view section, std::string_view key) const;

    void set_text(std::string_view section, std::string_view key, std::string_view value);
    void set_bool(std::string_view section, std::string_view key, bool value);
    void set_int(std::string_view section, std::string_view key, std::int64_t value);
};

// Parses INI text by the store's rules. An invalid text gives an Invalid error whose detail starts
// with its 1-based line: "line 3: section header without ']'".
Result<IniDocument> parse_ini(std::string_view text);
// The text a save writes: "default" entries first without a header, then each section; "\r\n".
std::string serialize_ini(const IniDocument& doc);

ConfigFile load_config(const std::string& path);
ConfigFile config_from_text(std::string_view text);
// Writes the file when modified and clears the flag. A failure is logged, leaves the flag set and
// says why (Invalid: the file on disk could not be parsed and is never replaced).
Result<> save_config(ConfigFile& config);

} // namespace velmora::settings
